#pragma once

#include "EFIBInterBaseError.h"

namespace rozpakuj {

// The connection to the server broke while the restore's output was read.
// The server may still be restoring: neither success nor failure is known.
class EFIBConnectionLostError : public EFIBInterBaseError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBConnectionLostError, EFIBInterBaseError)
public:
    // `database` as the server names it; `statusMessage` the client's words.
    EFIBConnectionLostError(const QString& database, const QString& statusMessage, int sqlCode);

    [[nodiscard]] const QString& database() const { return database_; }

private:
    QString database_;
};

} // namespace rozpakuj
