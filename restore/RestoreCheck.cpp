/*
 * Decides whether a restore left a usable database by reading its header through the service. An
 * unreadable header, any restore output line, or a database that is not online each throw
 * EFIBRestoreIncompleteError carrying the output.
 */
#include "RestoreCheck.h"

#include "DatabaseHeader.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "TRestoreService.h"

namespace rozpakuj {

void RestoreCheck::ensureOnline(TRestoreService& service, const QString& database) {
    const QStringList restoreOutput = service.lastOutput();
    const QString shown = service.databaseShownName(database);
    QStringList header;
    try {
        header = service.headerStatistics(database);
    } catch (const EFIBInterBaseError& error) {
        throw EFIBRestoreIncompleteError(
            shown,
            QStringLiteral("serwer nie może jej odczytać: %1").arg(error.message().trimmed()),
            restoreOutput, error.sqlCode());
    }
    if (DatabaseHeader::isOnline(header)) {
        if (restoreOutput.isEmpty())
            return;
        throw EFIBRestoreIncompleteError(
            shown,
            QStringLiteral("podczas rozpakowywania serwer zgłosił problemy z archiwum, więc "
                           "części danych może brakować"),
            restoreOutput);
    }
    // Not online: the header's attributes explain why, when the server gave them.
    const std::optional<QString> attributes = DatabaseHeader::attributes(header);
    throw EFIBRestoreIncompleteError(shown,
                                     attributes ? QStringLiteral("atrybuty: %1").arg(*attributes)
                                                : QStringLiteral("serwer nie podał jej atrybutów"),
                                     restoreOutput);
}

} // namespace rozpakuj
