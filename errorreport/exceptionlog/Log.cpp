/*
 * Defines the exception log's logging category; messages below info level stay hidden unless
 * enabled.
 */
#include "exceptionlog/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(exceptionlogLog, "rozpakuj.errorreport.exceptionlog", QtInfoMsg)
}
