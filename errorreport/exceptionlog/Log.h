#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.exceptionlog": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.exceptionlog.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(exceptionlogLog)
}
