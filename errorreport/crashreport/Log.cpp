/*
 * Defines the crash reporter's logging category; QtInfoMsg keeps debug messages off by default.
 */
#include "crashreport/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(crashreportLog, "rozpakuj.errorreport.crashreport", QtInfoMsg)
}
