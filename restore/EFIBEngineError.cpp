/*
 * Builds a failed-restore message from the archive name and the engine child's own words.
 */
#include "EFIBEngineError.h"

namespace rozpakuj {

// Number 0: no SQL code applies.
EFIBEngineError::EFIBEngineError(const QString& archive, const QString& how)
    : EFIBError(QStringLiteral("Rozpakowywanie archiwum \"%1\" nie powiodło się: silnik bazy "
                               "danych %2.")
                    .arg(archive, how),
                0) {}

} // namespace rozpakuj
