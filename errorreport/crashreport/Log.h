#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.crashreport": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.crashreport.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(crashreportLog)
}
