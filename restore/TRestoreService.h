#pragma once

#include "ClientLibrary.h"
#include "EngineChild.h"
#include "ServerDatabase.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rozpakuj {

class ArchiveStream;

// The restore-service component: settings of one restore, the service
// attachment that outlives each restore, and the output loop. Every client
// call blocks; the caller decides on which thread.
class TRestoreService {
public:
    // Local: this machine's "service_mgr" (the embedded engine unless the
    // client's configuration says otherwise); Remote: the service manager of
    // the server named by serverName(), over the network.
    enum class Protocol { Local, Remote };

    static constexpr unsigned CreateNewDB = 0x2000;

    // Loads the client library (ClientLibrary::fileNameToLoad()); throws as it does.
    TRestoreService();
    explicit TRestoreService(std::unique_ptr<ClientLibrary> library);
    // Detaches if still attached.
    ~TRestoreService();
    Q_DISABLE_COPY_MOVE(TRestoreService)

    // Settings. Params holds "user_name=..." and "password=..." lines
    // (see RestoreSettings); the text of a password is never shown anywhere.
    // Changing Protocol or ServerName takes effect at the next attach.
    [[nodiscard]] const QStringList& params() const { return params_; }
    void setParams(const QStringList& params);
    // Where Params came from (a settings file), named when a server login lacks
    // a user name or password.
    void setParamsSource(const QString& source) { paramsSource_ = source; }
    // Why the settings file may not be used (RestoreSettings::refusal): while
    // set, RestoreCommand restores nothing and shows it instead.
    [[nodiscard]] const std::optional<QString>& settingsRefusal() const { return settingsRefusal_; }
    void setSettingsRefusal(const std::optional<QString>& refusal) { settingsRefusal_ = refusal; }
    [[nodiscard]] Protocol protocol() const { return protocol_; }
    void setProtocol(Protocol protocol) { protocol_ = protocol; }
    // "service_mgr", prefixed with "host:" for the Remote protocol.
    [[nodiscard]] QByteArray serviceName() const;
    // Runs the Local protocol's engine in a child process started from
    // `executable` (EngineChild) instead of in this one; empty: in this one.
    // Takes effect at the next attach.
    void setEngineChild(const QString& executable) { engineExecutable_ = executable; }
    [[nodiscard]] const QString& engineChild() const { return engineExecutable_; }
    // The engine child's process id while one runs; 0 otherwise. Read from
    // another thread during a restore, it names the child that runs it.
    [[nodiscard]] pid_t engineChildPid() const { return engineChildPid_; }
    [[nodiscard]] const QString& serverName() const { return serverName_; }
    void setServerName(const QString& name) { serverName_ = name; }
    // The archive, one line: a file on this machine, read here and streamed
    // through the service (which names it "stdin") on every route; or, typed
    // as "host:/path", a file of the server the restore goes to, which opens
    // it by path. "host:/path" of this machine on another route is streamed
    // as the local file; of any other host it is refused (ERestoreRefused).
    [[nodiscard]] QStringList& backupFile() { return backupFile_; }
    // The share of the streamed archive consumed so far (its bytes taken out
    // of its size), 0 to 1; nothing when nothing is streamed or its size is
    // not known. Safe to read from any thread.
    [[nodiscard]] std::optional<double> progress() const;
    [[nodiscard]] QStringList& databaseName() { return databaseName_; }

    // Attached exactly when the service handle is non-zero.
    [[nodiscard]] bool active() const { return handle_ != 0; }
    // True attaches unless attached already; false detaches.
    void setActive(bool active);

    // Attaches unless attached, sends the restore request and reads the
    // output to its end. A failure status drops the handle (without
    // detaching) and throws EFIBInterBaseError. Streamed, an archive that
    // cannot be opened, or that the server's engine cannot read (its version
    // asked first on the same attachment), throws ERestoreRefused before the
    // request goes out; a restore that fails once the archive went out throws
    // EFIBRestoreIncompleteError naming the partial database, unless the
    // server refused to create over an existing file or a file operation on
    // the database failed (EFIBInterBaseError, as by path).
    // Over a connection (not in an engine child): a start refused for a lost
    // connection is sent once more on a new attachment (nothing had gone out);
    // a connection lost while the output is read throws
    // EFIBConnectionLostError, since the restore may go on (streamed: once
    // the archive's last byte went out; before, the restore was cut short).
    // An engine child that ends throws EFIBEngineError.
    void serviceStart();
    // The restore request serviceStart() sends; throws EFIBClientError for
    // values its length fields cannot carry, ERestoreRefused for an archive
    // on a host the restore cannot take it from.
    [[nodiscard]] QByteArray restoreRequest() const;
    // Whether the last serviceStart() sent its request on an attachment, so
    // that the server may have begun the restore (and a file).
    [[nodiscard]] bool requestSent() const { return requestSent_; }
    // Whether the engine took that request (its start call returned): from
    // then on a server's restore runs on without this process.
    [[nodiscard]] bool requestTaken() const { return requestTaken_; }
    // Stopping, from any thread, while serviceStart() runs or before: the
    // restore stops sending the archive and detaches (a server's restore
    // ends on the cut stream), or cuts an engine child's channel (the child
    // leaves at once); serviceStart() then throws ERestoreStopped, or what
    // the cut call threw. Nothing stops an archive the server reads by path
    // (serverReadsArchive()): the services have no cancel, and a detach
    // leaves that restore running.
    void requestStop() noexcept;
    [[nodiscard]] bool stopRequested() const { return stopRequested_; }
    // Before the next restore.
    void clearStop() { stopRequested_ = false; }
    [[nodiscard]] bool serverReadsArchive() const noexcept;
    // Over a connection: what the server said of the target before the last
    // restore's request went out (attached to exactly that file); Unknown
    // when it was not asked.
    [[nodiscard]] ServerDatabase::Presence targetBefore() const { return targetBefore_; }
    // Drops the target of a stopped or failed restore through the server,
    // waiting up to `patience` for the server to let go of it; only a file
    // the server did not have before the request (targetBefore()), else
    // nothing.
    [[nodiscard]] std::optional<ServerDatabase::Removal>
    dropCreatedTarget(std::chrono::milliseconds patience, QString* why = nullptr);
    // Seconds a server may take to answer an attach before it is given up
    // (0: the client's own limit); ERestoreRefused names the host then.
    void setConnectTimeout(int seconds);

    // A test hook: runs before each block of a streamed archive is read.
    void setArchiveReadHook(std::function<void()> hook) { archiveReadHook_ = std::move(hook); }

    // Ends the engine child, detaching first, when one runs: every restore
    // gets a child of its own, since one that has run a restore, failed or
    // not, does the next one differently (its engine can lose the descriptor
    // of its message file to the archive). An attachment over a connection
    // stays for the next restore. Never throws.
    void releaseEngineChild() noexcept;
    // The output lines of the last restore started, the final empty one excluded.
    [[nodiscard]] const QStringList& lastOutput() const { return lastOutput_; }

    // Header statistics of `database` on the same attachment (attaching if needed).
    [[nodiscard]] QStringList headerStatistics(const QString& database);

    // The target as the user would name it: "host:path" on a server reached
    // over the network.
    [[nodiscard]] QString databaseShownName(const QString& database) const;

    // How many attaches this object has made: lets tests see that an
    // attachment is reused.
    [[nodiscard]] int attachCount() const { return attachCount_; }

private:
    static constexpr const char* ServiceName = "service_mgr";
    // The settings stored with the window, which nothing changes: a new
    // database, no verbose output, the server's page size and buffers, and
    // the size of the one reply buffer. No login dialog is ever shown.
    static constexpr unsigned Options = CreateNewDB;
    static constexpr bool Verbose = false;
    static constexpr int PageSize = 0;
    static constexpr int PageBuffers = 0;
    static constexpr int BufferSize = 32000;

    enum class Purpose { Restore, Statistics };

    void attach();
    void requireServerLogin() const;
    void detach();
    // How the archive goes: the names the request carries, and the local
    // file to stream (empty: none, the service opens it by name).
    struct ArchivePlan {
        QStringList sent;
        QString streamed;
    };
    [[nodiscard]] ArchivePlan archivePlan() const;
    // Sends the request and reads the output to its end, feeding `archive`
    // (when given) as the service asks for it.
    [[nodiscard]] QStringList run(const QByteArray& request, Purpose purpose,
                                  ArchiveStream* archive = nullptr);
    void readOutput(Purpose purpose, ArchiveStream* archive, QStringList& output);
    // The next block of the archive as a send item, at most `wanted` bytes;
    // an empty line once the archive has ended.
    [[nodiscard]] QByteArrayView nextBlock(ArchiveStream& archive, quint32 wanted);
    // Throws ERestoreRefused for an archive the server's engine cannot read.
    void refuseUnreadable(ArchiveStream& archive);
    void askTargetBefore();
    [[nodiscard]] QString serverVersion();
    // Makes a call that starts nothing yet on the server, once more on a new
    // attachment when a connection kept from before turns out lost.
    template <typename Call> void callOnLiveAttachment(Call&& call);
    void start(const QByteArray& request);
    // Detaches (cutting a streamed archive short) and throws ERestoreStopped.
    [[noreturn]] void stopNow();
    [[nodiscard]] ServerDatabase target();
    [[noreturn]] void failWithStatus();
    [[nodiscard]] const ServiceCalls& calls() const;
    // Runs one call of the engine child, turning its end into EFIBEngineError.
    template <typename Call> ISC_STATUS guarded(Call&& call);
    void endEngineChild();
    [[noreturn]] void failWithEngineEnd(const EEngineChildEnded& ended) const;

    std::unique_ptr<ClientLibrary> library_;
    QString engineExecutable_;
    // Set and reset on the restore's thread, under the lock; read under it
    // by a stop from another.
    std::unique_ptr<EngineChild> engine_;
    std::mutex engineMutex_;
    std::atomic<pid_t> engineChildPid_{0};
    std::atomic<bool> stopRequested_{false};
    ServerDatabase::Presence targetBefore_ = ServerDatabase::Presence::Unknown;
    int connectTimeout_ = 0;
    std::function<void()> archiveReadHook_;

    QStringList params_;
    QString paramsSource_;
    std::optional<QString> settingsRefusal_;
    Protocol protocol_ = Protocol::Local;
    QString serverName_;
    QStringList backupFile_;
    QStringList databaseName_;

    isc_svc_handle handle_ = 0;
    ISC_STATUS_ARRAY status_ = {};
    QByteArray attachBlock_;  // built at first attach, dropped when Params change
    std::vector<char> reply_; // allocated at the first query, then reused
    std::vector<char> send_;  // the streamed archive's block, allocated once
    std::atomic<qint64> archiveSent_{0};
    std::atomic<qint64> archiveTotal_{0};
    bool outputEnded_ = false;
    std::atomic<bool> requestSent_{false};
    std::atomic<bool> requestTaken_{false};
    QStringList lastOutput_;
    int attachCount_ = 0;
};

} // namespace rozpakuj
