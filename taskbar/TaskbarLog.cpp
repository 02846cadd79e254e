/*
 * Defines taskbarLog; its debug messages are off unless logging rules enable them.
 */
#include "TaskbarLog.h"

namespace rozpakuj {
Q_LOGGING_CATEGORY(taskbarLog, "rozpakuj.taskbar", QtInfoMsg)
}
