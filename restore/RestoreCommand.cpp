#include "RestoreCommand.h"

#include "EFIBConnectionLostError.h"
#include "EFIBRestoreIncompleteError.h"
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

// A name this program can look at: neither empty nor on a server (typed
// names are absolute by now).
bool isOnThisMachine(const QString& target) {
    return !target.isEmpty() && !IsServerPath(target) && QDir::isAbsolutePath(target);
}

// Whatever made a restore fail, a database file it created stays behind and
// blocks a retry under the same name. Names the file when it is ours to name:
// a target on this machine that was not there before. Another's file (the
// server refused to create over it) is never named; a file on a server, out
// of our sight, only with a hedge.
void noteLeftover(const QString& target, bool targetWasAbsent) {
    try {
        throw;
    } catch (const EFIBRestoreIncompleteError&) {
        // Its message says what is left already.
    } catch (const EFIBConnectionLostError&) {
        // The server may still be writing the file: never to be deleted now.
    } catch (EFIBError& error) {
        if (!isOnThisMachine(target)) {
            error.appendNote(QStringLiteral("Jeśli serwer zdążył utworzyć plik bazy, pozostaje on "
                                            "pod ścieżką \"%1\"; przed ponowną próbą trzeba go "
                                            "usunąć.")
                                 .arg(target));
        } else if (targetWasAbsent && QFileInfo(target).isFile()) {
            error.appendNote(QStringLiteral("Nieudane rozpakowywanie pozostawiło plik bazy "
                                            "\"%1\" (niekompletny); przed ponowną próbą trzeba "
                                            "go usunąć.")
                                 .arg(target));
        }
    } catch (...) {
    }
}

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

    const bool targetWasAbsent = isOnThisMachine(target) && !QFileInfo::exists(target);
    bool sent = false;
    const ButtonGuard button(window);
    service.databaseName().clear();
    service.databaseName().append(target);
    service.backupFile().clear();
    service.backupFile().append(typedArchive.path);

    try {
        window.setWaitLabelVisible(true);
        window.repaintNow();
        runOnWorkerAndWait([&service, &target, &sent] {
            // Refuse what the request cannot carry before anything goes out.
            (void)service.restoreRequest();
            sent = true;
            service.setActive(true);
            service.serviceStart();
            RestoreCheck::ensureOnline(service, target);
        });
        window.setWaitLabelVisible(false);
        window.messageBox(QStringLiteral("Zakończono rozpakowywanie"), QStringLiteral("Informacja"),
                          mb::Ok);
    } catch (...) {
        if (sent)
            noteLeftover(target, targetWasAbsent);
        window.setWaitLabelVisible(false);
        window.showMessage(QStringLiteral("Wystąpił błąd podczas próby archiwizacji"));
        throw;
    }
}

} // namespace rozpakuj
