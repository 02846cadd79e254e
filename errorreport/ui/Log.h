#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.ui": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.ui.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(uiLog)
}
