#pragma once

#include "EFIBError.h"

namespace rozpakuj {

// The engine child that ran a restore ended or could not be started: the
// restore failed, the program goes on.
class EFIBEngineError : public EFIBError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBEngineError, EFIBError)
public:
    // `how` completes "silnik bazy danych ..." (EEngineChildEnded).
    EFIBEngineError(const QString& archive, const QString& how);
};

} // namespace rozpakuj
