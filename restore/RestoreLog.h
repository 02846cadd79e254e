#pragma once

#include <QLoggingCategory>

// "rozpakuj.restore": failures the restore swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.restore.debug=true" shows them).
namespace rozpakuj {
Q_DECLARE_LOGGING_CATEGORY(restoreLog)
}
