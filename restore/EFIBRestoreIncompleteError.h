#pragma once

#include "EFIBError.h"

namespace rozpakuj {

// The service reported no failure, yet the restored database is missing or
// not online (a damaged archive leaves a partial database shut down).
class EFIBRestoreIncompleteError : public EFIBError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBRestoreIncompleteError, EFIBError)
public:
    // `reason` says what was found; `serviceOutput` are the lines the restore
    // printed. `sqlCode` is that of a failed check, 0 when the check ran.
    EFIBRestoreIncompleteError(const QString& database, const QString& reason,
                               const QStringList& serviceOutput, int sqlCode = 0);
    // Whether the partial database file was seen: named plainly, or with a
    // hedge. The constructor above takes it as seen when the check ran.
    enum class Leftover { Seen, Unknown };
    EFIBRestoreIncompleteError(const QString& database, const QString& reason,
                               const QStringList& serviceOutput, int sqlCode, Leftover leftover);

    [[nodiscard]] const QString& database() const { return database_; }
    [[nodiscard]] const QStringList& serviceOutput() const { return serviceOutput_; }

private:
    QString database_;
    QStringList serviceOutput_;
};

} // namespace rozpakuj
