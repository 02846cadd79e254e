#include "RestoreCommand.h"

#include "EFIBConnectionLostError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "LocalPath.h"
#include "OpenFilePosition.h"
#include "RestoreCheck.h"
#include "RestoreSettings.h"
#include "RestoreWindow.h"
#include "ServerHost.h"
#include "TRestoreService.h"
#include "TypedPath.h"
#include "core/MessageBoxStyle.h"
#include "core/WorkerThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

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

const QString Unavailable = QStringLiteral("Operacja niedostępna");

const QString ArchiveLabel = QStringLiteral("Plik archiwum");
const QString TargetLabel = QStringLiteral("Plik bazy danych");

QString existsText(const QString& name) {
    return QStringLiteral("Plik o tej nazwie już istnieje\r\r") + name;
}

QString linkText(const QString& name) {
    return QStringLiteral("Plik o tej nazwie już istnieje jako dowiązanie symboliczne: baza "
                          "zostałaby zapisana tam, gdzie ono wskazuje. Podaj nazwę pliku, "
                          "który jeszcze nie istnieje.\r\r") +
           name;
}

QString emptyFieldsText(bool archiveEmpty, bool targetEmpty) {
    if (archiveEmpty && targetEmpty)
        return QStringLiteral("Pola „%1” i „%2” są puste. Wpisz w nie nazwę archiwum do "
                              "rozpakowania i nazwę pliku bazy, który ma powstać, albo wybierz je "
                              "przyciskami przy polach.")
            .arg(ArchiveLabel, TargetLabel);
    if (archiveEmpty)
        return QStringLiteral("Pole „%1” jest puste. Wpisz w nie nazwę archiwum do rozpakowania "
                              "albo wybierz je przyciskiem przy polu.")
            .arg(ArchiveLabel);
    return QStringLiteral("Pole „%1” jest puste. Wpisz w nie nazwę pliku bazy, który ma powstać, "
                          "albo wybierz ją przyciskiem przy polu.")
        .arg(TargetLabel);
}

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
        destination.checkLocally = IsLocalPath(target) && hereToo;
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
    destination.service->setStreamArchive(true);
    return destination;
}

// The figure for the progress: the bytes streamed, or where the engine that
// reads the archive by path has got to in it.
ProgressMeter::Reading progressReading(TRestoreService& service, const QString& archive,
                                       bool streamed) {
    if (streamed) {
        return [&service]() {
            return ProgressMeter::share(service.archiveBytesSent(), service.archiveBytesTotal());
        };
    }
    if (service.protocol() == TRestoreService::Protocol::Local && !IsServerPath(archive)) {
        // The embedded engine runs in a child of ours when one is set (started
        // at the attach, so looked up at each reading), else in this process.
        struct Engine {
            qint64 pid = 0;
            std::unique_ptr<OpenFilePosition> position;
        };
        auto engine = std::make_shared<Engine>();
        return [&service, engine, archive]() -> std::optional<double> {
            const qint64 pid = service.engineChild().isEmpty() ? qint64(::getpid())
                                                               : qint64(service.engineChildPid());
            if (pid == 0)
                return std::nullopt;
            if (!engine->position || engine->pid != pid) {
                engine->position = std::make_unique<OpenFilePosition>(pid, archive);
                engine->pid = pid;
            }
            const std::optional<qint64> offset = engine->position->position();
            return offset ? ProgressMeter::share(*offset, engine->position->size()) : std::nullopt;
        };
    }
    return {};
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
            error.appendNote(QStringLiteral("Jeśli serwer zdążył utworzyć plik bazy, pozostaje on "
                                            "pod ścieżką \"%1\"; przed ponowną próbą trzeba go "
                                            "usunąć.")
                                 .arg(target));
        } else if (targetWasAbsent && QFileInfo(destination.database).isFile()) {
            error.appendNote(QStringLiteral("Nieudane rozpakowywanie pozostawiło plik bazy "
                                            "\"%1\" (niekompletny); przed ponowną próbą trzeba "
                                            "go usunąć.")
                                 .arg(target));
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
        window.messageBox(*refusal, Unavailable, mb::IconWarning | mb::Ok);
        return;
    }
    const QString currentFolder = QDir::currentPath();
    const TypedPath typedTarget = ReadTypedPath(window.targetText(), TargetLabel, currentFolder);
    const TypedPath typedArchive = ReadTypedPath(window.archiveText(), ArchiveLabel, currentFolder);
    for (const TypedPath* typed : {&typedTarget, &typedArchive}) {
        if (typed->refusal) {
            window.messageBox(*typed->refusal, Unavailable, mb::IconWarning | mb::Ok);
            return;
        }
    }
    if (typedArchive.path.isEmpty() || typedTarget.path.isEmpty()) {
        window.messageBox(emptyFieldsText(typedArchive.path.isEmpty(), typedTarget.path.isEmpty()),
                          Unavailable, mb::IconWarning | mb::Ok);
        return;
    }

    Destination destination = destinationFor(configured, typedTarget.path);
    if (destination.onThisMachine && isLink(destination.database)) {
        window.messageBox(linkText(destination.shown), Unavailable, mb::IconWarning | mb::Ok);
        return;
    }
    if (destination.checkLocally) {
        const QFileInfo existing(destination.database);
        if (existing.exists() && !existing.isDir()) {
            window.messageBox(existsText(destination.shown), Unavailable, mb::IconWarning | mb::Ok);
            return;
        }
    }

    TRestoreService& service = *destination.service;
    const QString& archive = typedArchive.path;
    // An archive typed as a server's file is that server's to open.
    const bool streamed = service.streamArchive() && !IsServerPath(archive);
    const bool targetWasAbsent =
        destination.onThisMachine && !QFileInfo::exists(destination.database);
    bool sent = false;
    const ButtonGuard button(window);
    service.databaseName().clear();
    service.databaseName().append(destination.database);
    service.backupFile().clear();
    service.backupFile().append(archive);

    const bool wasStreaming = service.streamArchive();
    service.setStreamArchive(streamed);
    const auto restoreStreaming = qScopeGuard([&] { service.setStreamArchive(wasStreaming); });

    ProgressMeter progress(
        progressReading(service, archive, streamed),
        [&window](std::optional<int> percent) { window.showProgress(percent); }, progressTiming);
    try {
        window.setWaitLabelVisible(true);
        window.repaintNow();
        progress.start();
        runOnWorkerAndWait([&service, &destination, &sent] {
            const auto release = qScopeGuard([&] {
                sent = service.requestSent();
                service.releaseEngineChild();
            });
            // Refuse what the request cannot carry, and an archive the engine
            // would wait on, before anything goes out.
            (void)service.restoreRequest();
            service.requireArchiveFiles();
            service.setActive(true);
            service.serviceStart();
            RestoreCheck::ensureOnline(service, destination.database);
        });
        progress.finish(true);
        window.setWaitLabelVisible(false);
        window.messageBox(QStringLiteral("Zakończono rozpakowywanie"), QStringLiteral("Informacja"),
                          mb::Ok);
    } catch (...) {
        progress.finish(false);
        window.setWaitLabelVisible(false);
        if (refusedAsExisting(service)) {
            window.messageBox(existsText(destination.shown), Unavailable, mb::IconWarning | mb::Ok);
            return;
        }
        if (sent)
            noteLeftover(destination, targetWasAbsent);
        window.showMessage(QStringLiteral("Wystąpił błąd podczas próby archiwizacji"));
        throw;
    }
}

} // namespace rozpakuj
