#include "RestoreCheck.h"

#include "DatabaseHeader.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "TRestoreService.h"

namespace rozpakuj {

void RestoreCheck::ensureOnline(TRestoreService& service, const QString& database) {
    const QStringList restoreOutput = service.lastOutput();
    QStringList header;
    try {
        header = service.headerStatistics(database);
    } catch (const EFIBInterBaseError& error) {
        throw EFIBRestoreIncompleteError(
            service.databaseShownName(database),
            QStringLiteral("serwer nie może jej odczytać: %1").arg(error.message().trimmed()),
            restoreOutput, error.sqlCode());
    }
    if (DatabaseHeader::isOnline(header)) {
        if (restoreOutput.isEmpty())
            return;
        throw EFIBRestoreIncompleteError(
            database,
            QStringLiteral("podczas rozpakowywania serwer zgłosił problemy z archiwum, więc "
                           "części danych może brakować"),
            restoreOutput);
    }
    const std::optional<QString> attributes = DatabaseHeader::attributes(header);
    throw EFIBRestoreIncompleteError(service.databaseShownName(database),
                                     attributes ? QStringLiteral("atrybuty: %1").arg(*attributes)
                                                : QStringLiteral("serwer nie podał jej atrybutów"),
                                     restoreOutput);
}

} // namespace rozpakuj
