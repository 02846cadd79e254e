#pragma once

#include <QLoggingCategory>

// "rozpakuj.engine": what the engine child's side swallows, off by default
// (QT_LOGGING_RULES="rozpakuj.engine.debug=true" shows them).
namespace rozpakuj {
Q_DECLARE_LOGGING_CATEGORY(engineLog)
}
