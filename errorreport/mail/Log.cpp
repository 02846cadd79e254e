/*
 * Defines the mail logging category; messages below info level stay hidden unless enabled.
 */
#include "mail/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(mailLog, "rozpakuj.errorreport.mail", QtInfoMsg)
}
