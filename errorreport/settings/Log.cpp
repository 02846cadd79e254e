/*
 * Defines the settings category, enabled from info up, so its debug messages stay hidden by
 * default.
 */
#include "settings/Log.h"

namespace rozpakuj::errorreport {
Q_LOGGING_CATEGORY(settingsLog, "rozpakuj.errorreport.settings", QtInfoMsg)
}
