#pragma once

#include <QLoggingCategory>

// "rozpakuj.app": failures the application object swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.app.debug=true" shows them).
namespace rozpakuj {
Q_DECLARE_LOGGING_CATEGORY(appLog)
}
