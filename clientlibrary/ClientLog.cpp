/*
 * Defines engineLog; messages below info level are off by default.
 */
#include "ClientLog.h"

namespace rozpakuj {
Q_LOGGING_CATEGORY(engineLog, "rozpakuj.engine", QtInfoMsg)
}
