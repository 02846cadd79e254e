/*
 * Defines the capture logging category, with debug messages off by default.
 */
#include "capture/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(captureLog, "rozpakuj.errorreport.capture", QtInfoMsg)
}
