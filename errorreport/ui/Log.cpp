/*
 * Defines uiLog with QtInfoMsg, so debug messages stay off unless rules enable them.
 */
#include "ui/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(uiLog, "rozpakuj.errorreport.ui", QtInfoMsg)
}
