#pragma once

#include "core/Exception.h"

namespace rozpakuj {

// A restore stopped on request (the user's, or the system's at logout): the
// work ends early on purpose. Never a failure to report.
class ERestoreStopped : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(ERestoreStopped, Exception)
public:
    explicit ERestoreStopped(const QString& message) : Exception(message) {}
};

} // namespace rozpakuj
