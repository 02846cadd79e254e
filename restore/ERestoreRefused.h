#pragma once

#include "core/Exception.h"

namespace rozpakuj {

// A restore refused before anything went to an engine, for a reason the user
// can mend (the archive missing, unreadable or not one the engine can read).
// Shown as a plain box, never reported as a fault of the program.
class ERestoreRefused : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(ERestoreRefused, Exception)
public:
    explicit ERestoreRefused(const QString& reason) : Exception(reason) {}
};

} // namespace rozpakuj
