#include "RestoreCommand.h"

#include "EFIBConnectionLostError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "LocalPath.h"
#include "RestoreCheck.h"
#include "RestoreSettings.h"
#include "RestoreTexts.h"
#include "RestoreWindow.h"
#include "ServerHost.h"
#include "TRestoreService.h"
#include "TypedPath.h"
#include "core/Exception.h"
#include "core/MessageBoxStyle.h"
#include "core/WorkerThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>

#include <iberror.h>

#include <memory>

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

// A link in the target's place, dangling or not: the engine would follow it
// and write wherever whoever planted it chose.
bool isLink(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Where one press restores to.
struct Destination {
    TRestoreService* service = nullptr;
    // A service made for a server the user typed, for this press only.
    std::unique_ptr<TRestoreService> typedHostService;
    QString database;           // the name sent: a path on the engine's machine
    QString shown;              // the name the user knows it by
    bool checkLocally = false;  // tested for existence here before sending
    bool onThisMachine = false; // where this program can look for what is left
};

Destination destinationFor(TRestoreService& configured, const QString& target) {
    Destination destination;
    const bool onServer = configured.protocol() == TRestoreService::Protocol::Remote;
    const std::optional<ServerHost::ServerPath> onServerPath = ServerHost::split(target);
    if (!onServerPath) {
        destination.service = &configured;
        destination.database = target;
        destination.shown = target;
        const bool hereToo = !onServer || ServerHost::isThisMachine(configured.serverName());
        destination.checkLocally = isLocalPath(target) && hereToo;
        destination.onThisMachine = hereToo && QDir::isAbsolutePath(target);
        return destination;
    }
    const QString& host = onServerPath->host;
    destination.database = onServerPath->path;
    destination.shown = target;
    destination.checkLocally =
        ServerHost::isThisMachine(host) && QDir::isAbsolutePath(destination.database);
    destination.onThisMachine = destination.checkLocally;
    if (onServer && ServerHost::sameHost(host, configured.serverName())) {
        destination.service = &configured;
        return destination;
    }
    // The settings file holds the administrator's password of the server it
    // names; any other server gets the login of the environment, or none.
    destination.typedHostService = std::make_unique<TRestoreService>();
    destination.service = destination.typedHostService.get();
    destination.service->setProtocol(TRestoreService::Protocol::Remote);
    destination.service->setServerName(host);
    destination.service->setParams(RestoreSettings::environmentLogin());
    return destination;
}

// The server said the target exists: on a server whose files this machine
// cannot see, that is the check the user knows.
bool refusedAsExisting(const TRestoreService& service) {
    try {
        throw;
    } catch (const EFIBInterBaseError& error) {
        return service.protocol() == TRestoreService::Protocol::Remote &&
               error.hasStatusCode(isc_gbak_db_exists);
    } catch (...) {
        return false;
    }
}

// Whatever made a restore fail, a database file it created stays behind and
// blocks a retry under the same name. Names the file when it is ours to name:
// a target on this machine that was not there before. Another's file (the
// server refused to create over it) is never named; a file on a server, out
// of our sight, only with a hedge.
void noteLeftover(const Destination& destination, bool targetWasAbsent) {
    const QString& target = destination.shown;
    try {
        throw;
    } catch (const EFIBRestoreIncompleteError&) {
        // Its message says what is left already.
    } catch (const EFIBConnectionLostError&) {
        // The server may still be writing the file: never to be deleted now.
    } catch (EFIBError& error) {
        if (!destination.onThisMachine) {
            error.appendNote(RestoreTexts::leftoverOnServer(target));
        } else if (targetWasAbsent && QFileInfo(destination.database).isFile()) {
            error.appendNote(RestoreTexts::leftoverHere(target));
        }
    } catch (...) {
    }
}

} // namespace

void RestoreCommand::run(RestoreWindow& window, TRestoreService& configured,
                         ProgressMeter::Timing progressTiming) {
    // A configuration fault for the administrator, not a failure of ours to
    // report: a plain box, and nothing goes to any engine.
    if (const std::optional<QString>& refusal = configured.settingsRefusal()) {
        window.messageBox(*refusal, RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok);
        return;
    }
    const QString currentFolder = QDir::currentPath();
    const TypedPath typedTarget =
        readTypedPath(window.targetText(), RestoreTexts::targetLabel(), currentFolder);
    const TypedPath typedArchive =
        readTypedPath(window.archiveText(), RestoreTexts::archiveLabel(), currentFolder);
    for (const TypedPath* typed : {&typedTarget, &typedArchive}) {
        if (typed->refusal) {
            window.messageBox(*typed->refusal, RestoreTexts::unavailableTitle(),
                              mb::IconWarning | mb::Ok);
            return;
        }
    }
    if (typedArchive.path.isEmpty() || typedTarget.path.isEmpty()) {
        window.messageBox(
            RestoreTexts::emptyFields(typedArchive.path.isEmpty(), typedTarget.path.isEmpty()),
            RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok);
        return;
    }

    Destination destination = destinationFor(configured, typedTarget.path);
    if (destination.onThisMachine && isLink(destination.database)) {
        window.messageBox(RestoreTexts::targetIsLink(destination.shown),
                          RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok);
        return;
    }
    if (destination.checkLocally) {
        const QFileInfo existing(destination.database);
        if (existing.exists() && !existing.isDir()) {
            window.messageBox(RestoreTexts::targetExists(destination.shown),
                              RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok);
            return;
        }
    }

    TRestoreService& service = *destination.service;
    const bool targetWasAbsent =
        destination.onThisMachine && !QFileInfo::exists(destination.database);
    bool sent = false;
    const ButtonGuard button(window);
    service.databaseName().clear();
    service.databaseName().append(destination.database);
    service.backupFile().clear();
    service.backupFile().append(typedArchive.path);

    ProgressMeter progress(
        [&service] { return service.progress(); },
        [&window](std::optional<ProgressMeter::Figure> figure) { window.showProgress(figure); },
        progressTiming);
    try {
        window.setWaitLabelVisible(true);
        window.repaintNow();
        progress.start();
        runOnWorkerAndWait([&service, &destination, &sent] {
            const auto release = qScopeGuard([&] {
                sent = service.requestSent();
                service.releaseEngineChild();
            });
            // Refuse what the request cannot carry before anything goes out.
            (void)service.restoreRequest();
            service.serviceStart();
            RestoreCheck::ensureOnline(service, destination.database);
        });
        progress.finish(true);
        window.setWaitLabelVisible(false);
        window.restoreEnded(RestoreTexts::restoreDone());
        window.messageBox(RestoreTexts::restoreDone(), RestoreTexts::informationTitle(), mb::Ok);
    } catch (const ERestoreRefused& refused) {
        // Nothing went out: the user's to mend, not a fault to report.
        progress.finish(false);
        window.setWaitLabelVisible(false);
        window.messageBox(refused.message(), RestoreTexts::unavailableTitle(),
                          mb::IconWarning | mb::Ok);
    } catch (...) {
        progress.finish(false);
        window.setWaitLabelVisible(false);
        if (refusedAsExisting(service)) {
            window.messageBox(RestoreTexts::targetExists(destination.shown),
                              RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok);
            return;
        }
        if (sent)
            noteLeftover(destination, targetWasAbsent);
        window.restoreEnded(
            exceptionMessage(std::current_exception()).value_or(RestoreTexts::restoreFailed()));
        window.showMessage(RestoreTexts::restoreFailed());
        throw;
    }
}

} // namespace rozpakuj
