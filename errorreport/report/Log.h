#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.report": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.report.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(reportLog)
}
