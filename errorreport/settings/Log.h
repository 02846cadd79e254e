#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.settings": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.settings.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(settingsLog)
}
