#include "RestoreCommand.h"

#include "LocalPath.h"
#include "RestoreCheck.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "TypedPath.h"
#include "core/MessageBoxStyle.h"
#include "core/WorkerThread.h"

#include <QDir>
#include <QFileInfo>

namespace rozpakuj {
namespace {

// Enables the button again as the last act on the window, however the
// command ends.
class ButtonGuard {
public:
    explicit ButtonGuard(RestoreWindow& window) : window_(window) {
        window_.setRestoreButtonEnabled(false);
    }
    ~ButtonGuard() { window_.setRestoreButtonEnabled(true); }
    Q_DISABLE_COPY_MOVE(ButtonGuard)

private:
    RestoreWindow& window_;
};

const QString Unavailable = QStringLiteral("Operacja niedostępna");

} // namespace

void RestoreCommand::run(RestoreWindow& window, TRestoreService& service) {
    const QString currentFolder = QDir::currentPath();
    const TypedPath typedTarget =
        ReadTypedPath(window.targetText(), QStringLiteral("Plik bazy danych"), currentFolder);
    const TypedPath typedArchive =
        ReadTypedPath(window.archiveText(), QStringLiteral("Plik archiwum"), currentFolder);
    for (const TypedPath* typed : {&typedTarget, &typedArchive}) {
        if (typed->refusal) {
            window.messageBox(*typed->refusal, Unavailable, mb::IconWarning | mb::Ok);
            return;
        }
    }

    const QString& target = typedTarget.path;
    if (IsLocalPath(target)) {
        const QFileInfo existing(target);
        if (existing.exists() && !existing.isDir()) {
            window.messageBox(QStringLiteral("Plik o tej nazwie już istnieje\r\r") + target,
                              Unavailable, mb::IconWarning | mb::Ok);
            return;
        }
    }

    const ButtonGuard button(window);
    service.databaseName().clear();
    service.databaseName().append(target);
    service.backupFile().clear();
    service.backupFile().append(typedArchive.path);

    try {
        window.setWaitLabelVisible(true);
        window.repaintNow();
        runOnWorkerAndWait([&service, &target] {
            // Refuse what the request cannot carry before anything goes out.
            (void)service.restoreRequest();
            service.setActive(true);
            service.serviceStart();
            RestoreCheck::ensureOnline(service, target);
        });
        window.setWaitLabelVisible(false);
        window.messageBox(QStringLiteral("Zakończono rozpakowywanie"), QStringLiteral("Informacja"),
                          mb::Ok);
    } catch (...) {
        window.setWaitLabelVisible(false);
        window.showMessage(QStringLiteral("Wystąpił błąd podczas próby archiwizacji"));
        throw;
    }
}

} // namespace rozpakuj
