#pragma once

#include "EFIBError.h"

namespace rozpakuj {

// A failure status returned by the client library or the server.
class EFIBInterBaseError : public EFIBError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBInterBaseError, EFIBError)
public:
    EFIBInterBaseError(QString message, int sqlCode);
    [[nodiscard]] int sqlCode() const { return number(); }
};

} // namespace rozpakuj
