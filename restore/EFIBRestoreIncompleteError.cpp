#include "EFIBRestoreIncompleteError.h"

namespace rozpakuj {
namespace {

QString composeMessage(const QString& database, const QString& reason,
                       const QStringList& serviceOutput) {
    QString text = QStringLiteral("Rozpakowywanie nie zostało ukończone: baza danych \"%1\" jest "
                                  "niekompletna lub niedostępna (%2).")
                       .arg(database, reason);
    if (!serviceOutput.isEmpty()) {
        text += QStringLiteral("\r\nKomunikaty serwera:");
        for (const QString& line : serviceOutput)
            text += QStringLiteral("\r\n") + line;
    }
    return text;
}

} // namespace

EFIBRestoreIncompleteError::EFIBRestoreIncompleteError(const QString& database,
                                                       const QString& reason,
                                                       const QStringList& serviceOutput,
                                                       int sqlCode)
    : EFIBError(composeMessage(database, reason, serviceOutput), sqlCode), database_(database),
      serviceOutput_(serviceOutput) {}

} // namespace rozpakuj
