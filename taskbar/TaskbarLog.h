/*
 * Declares taskbarLog, the log category of the task bar and notification code.
 */
#pragma once

#include <QLoggingCategory>

namespace rozpakuj {
Q_DECLARE_LOGGING_CATEGORY(taskbarLog)
}
