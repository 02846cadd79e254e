#include "RestoreCommand.h"

#include "EFIBConnectionLostError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "ERestoreStopped.h"
#include "LocalPath.h"
#include "RestoreCheck.h"
#include "RestoreLog.h"
#include "RestoreSettings.h"
#include "RestoreTexts.h"
#include "RestoreWindow.h"
#include "RunningRestore.h"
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
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <iberror.h>

#include <memory>

namespace rozpakuj {
namespace {

// How long a server that took the connection may keep a typed host's attach
// waiting for its answer.
constexpr int TypedHostAnswerSeconds = 15;
// How long a stopped restore waits for the server to let go of the database
// it began, to drop it: the server ends a restore cut short in under a
// second, one past its archive's end only once it has finished.
constexpr std::chrono::seconds StopPatience{30};
// A failed restore has ended on the server already.
constexpr std::chrono::seconds FailurePatience{5};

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
    destination.service->setConnectTimeout(TypedHostAnswerSeconds);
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

// A failed restore on a server leaves its partial database in the server
// user's hands (0660, often in a folder the user cannot delete from): it is
// dropped through the server when the server had no such file before. A
// connection lost leaves the server perhaps still writing: nothing then.
std::optional<ServerDatabase::Removal> dropFailedTarget(TRestoreService& service, QString* why) {
    if (service.protocol() != TRestoreService::Protocol::Remote)
        return std::nullopt;
    try {
        throw;
    } catch (const EFIBConnectionLostError&) {
        return std::nullopt;
    } catch (...) {
    }
    return service.dropCreatedTarget(FailurePatience, why);
}

// Whatever made a restore fail, a database file it created stays behind and
// blocks a retry under the same name. Names the file when it is ours to name:
// a target on this machine that was not there before. Another's file (the
// server refused to create over it) is never named; a file on a server, out
// of our sight, only with a hedge. A file dropped through the server, or one
// the server would not drop, is said so.
void noteLeftover(const Destination& destination, bool targetWasAbsent,
                  const std::optional<ServerDatabase::Removal>& dropped, const QString& why) {
    const QString& target = destination.shown;
    try {
        throw;
    } catch (const EFIBConnectionLostError&) {
        // The server may still be writing the file: never to be deleted now.
    } catch (EFIBError& error) {
        if (dropped == ServerDatabase::Removal::Dropped)
            error.appendNote(RestoreTexts::leftoverDropped(target));
        else if (dropped == ServerDatabase::Removal::Failed)
            error.appendNote(RestoreTexts::leftoverForServerAdministrator(target, why));
        else if (dynamic_cast<const EFIBRestoreIncompleteError*>(&error))
            ; // Its message says what is left already.
        else if (!destination.onThisMachine)
            error.appendNote(RestoreTexts::leftoverOnServer(target));
        else if (targetWasAbsent && QFileInfo(destination.database).isFile())
            error.appendNote(RestoreTexts::leftoverHere(target));
    } catch (...) {
    }
}

// Removes what a stopped restore created; the text to show when something is
// left. Runs on the work's thread, after the engine child has gone.
std::optional<QString> removeWhatTheStopLeft(TRestoreService& service,
                                             const Destination& destination, bool targetWasAbsent) {
    if (service.protocol() == TRestoreService::Protocol::Remote) {
        QString why;
        const std::optional<ServerDatabase::Removal> removal =
            service.dropCreatedTarget(StopPatience, &why);
        if (removal == ServerDatabase::Removal::Failed)
            return RestoreTexts::stoppedLeftoverOnServer(destination.shown, why);
        return std::nullopt;
    }
    // Only a file that was not there before is the restore's.
    if (!destination.onThisMachine || !targetWasAbsent)
        return std::nullopt;
    const QByteArray path = QFile::encodeName(destination.database);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // An engine reached through a server made it as the server's user.
    if (info.st_uid != ::geteuid())
        return RestoreTexts::stoppedLeftoverHere(destination.shown,
                                                 RestoreTexts::ownedByAnotherUser());
    if (::unlink(path.constData()) == 0)
        return std::nullopt;
    return RestoreTexts::stoppedLeftoverHere(destination.shown,
                                             QString::fromLocal8Bit(std::strerror(errno)));
}

// What the work leaves for the window's thread.
struct AfterWork {
    bool sent = false;                      // the request may have reached an engine
    std::optional<QString> stoppedLeftover; // what a stop could not remove
    std::optional<ServerDatabase::Removal> failedDropped;
    QString failedNotDroppedWhy;
};

// The work of one press, on the work's thread: the restore and its check;
// then, for a stop, the removal of what it made (ERestoreStopped), and for a
// failure on a server, the drop of its partial database.
void restoreAndCheck(TRestoreService& service, const Destination& destination, bool targetWasAbsent,
                     AfterWork& after) {
    try {
        {
            const auto release = qScopeGuard([&] {
                after.sent = service.requestSent();
                service.releaseEngineChild();
            });
            // Refuse what the request cannot carry before anything goes out.
            (void)service.restoreRequest();
            service.serviceStart();
            RestoreCheck::ensureOnline(service, destination.database);
        }
        // Done before the stop reached it: stopped all the same.
        if (service.stopRequested())
            throw ERestoreStopped(RestoreTexts::restoreStopped());
    } catch (...) {
        if (!service.stopRequested()) {
            if (after.sent && !refusedAsExisting(service))
                after.failedDropped = dropFailedTarget(service, &after.failedNotDroppedWhy);
            throw;
        }
        qCDebug(restoreLog).noquote()
            << "stopped:" << exceptionMessage(std::current_exception()).value_or(QString());
        if (after.sent)
            after.stoppedLeftover = removeWhatTheStopLeft(service, destination, targetWasAbsent);
        throw ERestoreStopped(RestoreTexts::restoreStopped());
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
    const ButtonGuard button(window);
    service.databaseName().clear();
    service.databaseName().append(destination.database);
    service.backupFile().clear();
    service.backupFile().append(typedArchive.path);
    service.clearStop();

    ProgressMeter progress(
        [&service] { return service.progress(); },
        [&window](std::optional<ProgressMeter::Figure> figure) { window.showProgress(figure); },
        progressTiming);
    RunningRestore running(service);
    AfterWork after;
    try {
        window.setWaitLabelVisible(true);
        window.repaintNow();
        progress.start();
        {
            // Only while the work runs: a close request over the outcome's box
            // has nothing to stop.
            window.setRunningRestore(&running);
            const auto over = qScopeGuard([&window] { window.setRunningRestore(nullptr); });
            runOnWorkerAndWait(
                [&] {
                    const auto finished = qScopeGuard([&running] { running.markFinished(); });
                    restoreAndCheck(service, destination, targetWasAbsent, after);
                },
                // The window keeps its input from the fields itself
                // (setRunningRestore): a close request must reach it,
                // which the window system counts as input.
                QEventLoop::AllEvents);
        }
        progress.finish(true);
        window.setWaitLabelVisible(false);
        window.restoreEnded(RestoreTexts::restoreDone());
        window.messageBox(RestoreTexts::restoreDone(), RestoreTexts::informationTitle(), mb::Ok);
    } catch (const ERestoreStopped&) {
        // Asked for: no failure to show or report; only what could not be removed.
        progress.finish(false);
        window.setWaitLabelVisible(false);
        if (after.stoppedLeftover)
            window.messageBox(*after.stoppedLeftover, RestoreTexts::unavailableTitle(),
                              mb::IconWarning | mb::Ok);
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
        if (after.sent)
            noteLeftover(destination, targetWasAbsent, after.failedDropped,
                         after.failedNotDroppedWhy);
        window.restoreEnded(
            exceptionMessage(std::current_exception()).value_or(RestoreTexts::restoreFailed()));
        window.showMessage(RestoreTexts::restoreFailed());
        throw;
    }
}

} // namespace rozpakuj
