/*
 * Builds the message for a restore that reported success yet left a missing or offline database:
 * what was found, where the leftover file lies and that it must go before a retry, then the
 * server's lines. The short constructor picks Leftover from sqlCode and delegates to the full one,
 * which also keeps the name and output.
 */
#include "EFIBRestoreIncompleteError.h"

namespace rozpakuj {
namespace {

// headerRead chooses between naming the leftover file plainly and a hedged sentence for when it is
// not known whether the server made it.
QString composeMessage(const QString& database, const QString& reason,
                       const QStringList& serviceOutput, bool headerRead) {
    QString text = QStringLiteral("Rozpakowywanie nie zostało ukończone: baza danych \"%1\" jest "
                                  "niekompletna lub niedostępna (%2).")
                       .arg(database, reason);
    // A retry under the same name is refused while the broken file is there.
    text += (headerRead ? QStringLiteral("\r\nUszkodzony plik bazy pozostaje pod ścieżką \"%1\"; "
                                         "przed ponowną próbą trzeba go usunąć.")
                        : QStringLiteral("\r\nJeśli serwer zdążył utworzyć plik bazy, pozostaje on "
                                         "pod ścieżką \"%1\"; przed ponowną próbą trzeba go "
                                         "usunąć."))
                .arg(database);
    // With no output the heading is left out; each line follows after its own CRLF.
    if (!serviceOutput.isEmpty()) {
        text += QStringLiteral("\r\nKomunikaty serwera:");
        for (const QString& line : serviceOutput)
            text += QStringLiteral("\r\n") + line;
    }
    return text;
}

} // namespace

// sqlCode 0 means the check ran, so the file counts as seen; any nonzero code gives Unknown and
// the hedged sentence.
EFIBRestoreIncompleteError::EFIBRestoreIncompleteError(const QString& database,
                                                       const QString& reason,
                                                       const QStringList& serviceOutput,
                                                       int sqlCode)
    : EFIBRestoreIncompleteError(database, reason, serviceOutput, sqlCode,
                                 sqlCode == 0 ? Leftover::Seen : Leftover::Unknown) {}

EFIBRestoreIncompleteError::EFIBRestoreIncompleteError(const QString& database,
                                                       const QString& reason,
                                                       const QStringList& serviceOutput,
                                                       int sqlCode, Leftover leftover)
    : EFIBError(composeMessage(database, reason, serviceOutput, leftover == Leftover::Seen),
                sqlCode),
      database_(database), serviceOutput_(serviceOutput) {}

} // namespace rozpakuj
