/*
 * Defines the restore logging category, whose debug messages are off unless enabled by a logging
 * rule.
 */
#include "RestoreLog.h"

namespace rozpakuj {
Q_LOGGING_CATEGORY(restoreLog, "rozpakuj.restore", QtInfoMsg)
}
