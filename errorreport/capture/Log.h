#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.capture": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.capture.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(captureLog)
}
