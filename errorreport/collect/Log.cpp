/*
 * Defines the category; with QtInfoMsg, debug messages stay off unless a rule enables them.
 */
#include "collect/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(collectLog, "rozpakuj.errorreport.collect", QtInfoMsg)
}
