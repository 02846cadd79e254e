/*
 * Defines the rozpakuj.app category; messages below QtInfoMsg stay hidden unless logging rules
 * enable them.
 */
#include "AppLog.h"

namespace rozpakuj {
Q_LOGGING_CATEGORY(appLog, "rozpakuj.app", QtInfoMsg)
}
