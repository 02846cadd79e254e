/*
 * Defines the report library's logging category, shown from info level up, so its debug messages
 * stay off by default.
 */
#include "report/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(reportLog, "rozpakuj.errorreport.report", QtInfoMsg)
}
