#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.collect": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.collect.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(collectLog)
}
