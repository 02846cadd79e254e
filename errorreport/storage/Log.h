#pragma once

#include <QLoggingCategory>

// "rozpakuj.errorreport.storage": failures this library swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.errorreport.storage.debug=true" shows them).
namespace rozpakuj::errorreport {
Q_DECLARE_LOGGING_CATEGORY(storageLog)
}
