#include "TRestoreService.h"

#include "ArchiveStream.h"
#include "AttachBlock.h"
#include "BackupHeader.h"
#include "EFIBClientError.h"
#include "EFIBConnectionLostError.h"
#include "EFIBEngineError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "ERestoreStopped.h"
#include "ProgressMeter.h"
#include "RestoreLog.h"
#include "RestoreTexts.h"
#include "ServerHost.h"
#include "ServiceReply.h"
#include "ServiceRequest.h"
#include "StatusError.h"
#include "core/Exception.h"
#include "core/TerminationSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace rozpakuj {
namespace {

// Why a streamed restore failed, in the user's words: the archive ended or
// the service stopped taking it.
QString streamFailure(const EFIBInterBaseError& error, const ArchiveStream& archive) {
    const QString server = error.message().trimmed();
    if (archive.atEnd())
        return RestoreTexts::archiveEndedOrDamaged(archive.path(), server);
    return RestoreTexts::archiveCutByServer(archive.path(), archive.position(), archive.size(),
                                            server);
}

} // namespace

TRestoreService::TRestoreService() : TRestoreService(std::make_unique<ClientLibrary>()) {}

TRestoreService::TRestoreService(std::unique_ptr<ClientLibrary> library)
    : library_(std::move(library)) {}

TRestoreService::~TRestoreService() {
    if (!active())
        return;
    try {
        detach();
    } catch (...) {
        // Nothing can be shown while the window is being destroyed; the
        // server drops the attachment when the process ends.
        qCDebug(restoreLog) << "detaching failed:"
                            << exceptionMessage(std::current_exception()).value_or(QString());
    }
}

void TRestoreService::setParams(const QStringList& params) {
    if (params == params_)
        return;
    params_ = params;
    attachBlock_.clear();
}

void TRestoreService::setActive(bool active) {
    if (active && !this->active())
        attach();
    else if (!active && this->active())
        detach();
}

QByteArray TRestoreService::serviceName() const {
    if (protocol_ == Protocol::Remote)
        return QFile::encodeName(serverName_) + ':' + ServiceName;
    return QByteArray(ServiceName);
}

void TRestoreService::requireServerLogin() const {
    // The embedded engine trusts the local user; a server refuses a login
    // without both, with a message that would not say where they belong.
    QStringList missing;
    for (const char* name : {"user_name", "password"}) {
        const bool present =
            std::any_of(params_.cbegin(), params_.cend(), [name](const QString& line) {
                return AttachBlock::paramName(line) == QLatin1String(name) &&
                       !line.section(QLatin1Char('='), 1).isEmpty();
            });
        if (!present)
            missing.append(QLatin1String(name));
    }
    if (missing.isEmpty())
        return;
    if (paramsSource_.isEmpty()) {
        // A server the user typed: the settings file's login is not for it.
        throw EFIBClientError(ClientMessage::NoLoginForHost,
                              RestoreTexts::noLoginForHost(serverName_, missing));
    }
    throw EFIBClientError(ClientMessage::SettingsMissing,
                          RestoreTexts::settingsMissing(serverName_, paramsSource_, missing));
}

void TRestoreService::attach() {
    if (protocol_ == Protocol::Remote)
        requireServerLogin();
    if (attachBlock_.isEmpty()) {
        // Names go out in UTF-8 (QFile::encodeName); saying so keeps the client
        // from converting them again from the system code page, which garbles or
        // refuses non-ASCII names under a non-UTF-8 locale.
        attachBlock_ = AttachBlock::build(params_, AttachBlock::FileNames::Utf8,
                                          protocol_ == Protocol::Remote ? connectTimeout_ : 0);
    }
    isc_svc_handle handle = 0;
    ++attachCount_;
    // A library without service calls fails here, in its own words.
    if (protocol_ == Protocol::Local && !engineExecutable_.isEmpty() && !engine_ &&
        library_->hasServiceCalls()) {
        std::unique_ptr<EngineChild> started;
        try {
            started = std::make_unique<EngineChild>(engineExecutable_);
        } catch (const EEngineChildEnded& ended) {
            failWithEngineEnd(ended);
        }
        engineChildPid_ = started->pid();
        const std::lock_guard lock(engineMutex_);
        engine_ = std::move(started);
        // A stop that came while the child started finds it here.
        if (stopRequested_)
            engine_->interrupt();
    }
    QElapsedTimer waited;
    waited.start();
    const ISC_STATUS failed = guarded(
        [&] { return calls().serviceAttach(status_, serviceName(), &handle, attachBlock_); });
    // The client's first attach puts signal handlers of its own in front of ours.
    if (!engine_)
        reclaimTerminationSignals();
    if (failed) {
        handle_ = 0;
        // A host that took the connection and never answered: the client's
        // words ("connection rejected") would blame the host's refusal.
        if (protocol_ == Protocol::Remote && connectTimeout_ > 0 &&
            StatusError::codes(status_).contains(isc_connect_reject) &&
            waited.elapsed() >= (connectTimeout_ - 1) * 1000LL)
            throw ERestoreRefused(RestoreTexts::hostNotAnswering(serverName_, connectTimeout_));
        failWithStatus();
    }
    handle_ = handle;
}

void TRestoreService::setConnectTimeout(int seconds) {
    if (seconds == connectTimeout_)
        return;
    connectTimeout_ = seconds;
    attachBlock_.clear();
}

void TRestoreService::requestStop() noexcept {
    stopRequested_ = true;
    const std::lock_guard lock(engineMutex_);
    if (engine_)
        engine_->interrupt();
}

bool TRestoreService::serverReadsArchive() const noexcept {
    try {
        return !backupFile_.isEmpty() && archivePlan().streamed.isEmpty();
    } catch (...) {
        return false; // refused before anything goes out
    }
}

void TRestoreService::stopNow() {
    qCDebug(restoreLog) << "stopping the restore";
    if (active()) {
        try {
            detach();
        } catch (...) {
            handle_ = 0;
            endEngineChild();
        }
    }
    throw ERestoreStopped(RestoreTexts::restoreStopped());
}

ServerDatabase TRestoreService::target() {
    const QStringList names = ServiceRequest::sentLines(databaseName_);
    const QString name = names.size() == 1 ? names.constFirst() : QString();
    return ServerDatabase(*library_, serverName_, name, AttachBlock::buildForDatabase(params_));
}

std::optional<ServerDatabase::Removal>
TRestoreService::dropCreatedTarget(std::chrono::milliseconds patience, QString* why) {
    if (protocol_ != Protocol::Remote || targetBefore_ != ServerDatabase::Presence::Absent)
        return std::nullopt;
    return target().drop(patience, why);
}

void TRestoreService::detach() {
    if (guarded([&] { return calls().serviceDetach(status_, &handle_); }))
        failWithStatus();
    handle_ = 0;
    endEngineChild();
}

const ServiceCalls& TRestoreService::calls() const {
    if (engine_)
        return *engine_;
    return *library_;
}

template <typename Call> ISC_STATUS TRestoreService::guarded(Call&& call) {
    if (!engine_)
        return call();
    try {
        return call();
    } catch (const EEngineChildEnded& ended) {
        handle_ = 0;
        endEngineChild();
        // Cut on purpose: the child left as it was asked to.
        if (stopRequested_)
            throw ERestoreStopped(RestoreTexts::restoreStopped());
        failWithEngineEnd(ended);
    }
}

void TRestoreService::failWithEngineEnd(const EEngineChildEnded& ended) const {
    throw EFIBEngineError(backupFile_.join(QStringLiteral("\", \"")), ended.message());
}

void TRestoreService::endEngineChild() {
    std::unique_ptr<EngineChild> ending;
    {
        const std::lock_guard lock(engineMutex_);
        ending = std::move(engine_);
    }
    engineChildPid_ = 0;
    // Reaped here, out of the lock: a stop meanwhile has nothing left to cut.
    ending.reset();
}

void TRestoreService::failWithStatus() {
    // The attachment is forgotten, not detached: the next use attaches anew.
    // An engine child goes with it (its state after a failure is not to be
    // trusted), but only after the status's texts, which it holds, are read.
    handle_ = 0;
    try {
        StatusError::raise(status_, *library_);
    } catch (...) {
        endEngineChild();
        throw;
    }
}

TRestoreService::ArchivePlan TRestoreService::archivePlan() const {
    // The name by which the service's restore reads its standard input.
    static const QStringList streamed{QStringLiteral("stdin")};
    const QStringList lines = ServiceRequest::sentLines(backupFile_);
    if (lines.isEmpty())
        return {.sent = {}, .streamed = {}};
    const QString& archive = lines.constFirst();
    const std::optional<ServerHost::ServerPath> onHost = ServerHost::split(archive);
    if (!onHost)
        return {.sent = streamed, .streamed = archive};
    // The server the restore goes to opens its own file; any other machine's
    // file is out of its reach and, but for this one's, out of ours.
    if (protocol_ == Protocol::Remote && ServerHost::sameHost(onHost->host, serverName_))
        return {.sent = {onHost->path}, .streamed = {}};
    if (ServerHost::isThisMachine(onHost->host))
        return {.sent = streamed, .streamed = onHost->path};
    throw ERestoreRefused(RestoreTexts::archiveOnAnotherHost(
        archive, protocol_ == Protocol::Remote ? serverName_ : QString()));
}

QByteArray TRestoreService::restoreRequest() const {
    return ServiceRequest::restore({.backupFiles = archivePlan().sent,
                                    .databaseNames = databaseName_,
                                    .options = Options,
                                    .verbose = Verbose,
                                    .pageSize = PageSize,
                                    .pageBuffers = PageBuffers});
}

std::optional<double> TRestoreService::progress() const {
    return ProgressMeter::share(archiveSent_, archiveTotal_);
}

void TRestoreService::releaseEngineChild() noexcept {
    if (!engine_)
        return;
    try {
        if (active())
            detach();
    } catch (...) {
        // A child that cannot detach goes all the same.
        qCDebug(restoreLog) << "engine child did not detach:"
                            << exceptionMessage(std::current_exception()).value_or(QString());
    }
    handle_ = 0;
    endEngineChild();
}

void TRestoreService::serviceStart() {
    lastOutput_.clear();
    archiveSent_ = 0;
    archiveTotal_ = 0;
    requestSent_ = false;
    requestTaken_ = false;
    targetBefore_ = ServerDatabase::Presence::Unknown;
    const QByteArray request = restoreRequest();
    const QString streamed = archivePlan().streamed;
    if (streamed.isEmpty()) {
        setActive(true);
        askTargetBefore();
        lastOutput_ = run(request, Purpose::Restore);
        return;
    }
    // Opened before anything goes to an engine: a missing archive is refused
    // (ERestoreRefused) and starts none.
    ArchiveStream archive(streamed);
    setActive(true);
    askTargetBefore();
    // Refused before the request goes out: nothing is created on the target.
    refuseUnreadable(archive);
    archiveTotal_ = archive.size();
    lastOutput_ = run(request, Purpose::Restore, &archive);
}

void TRestoreService::askTargetBefore() {
    // Only a file the server did not have may be dropped when the restore
    // is stopped; its own answer, on exactly that name, says which.
    if (protocol_ == Protocol::Remote)
        targetBefore_ = target().presence();
}

void TRestoreService::refuseUnreadable(ArchiveStream& archive) {
    const QString version = serverVersion();
    qCDebug(restoreLog) << "server version" << version;
    const int newest = BackupHeader::newestFormatRead(version);
    if (const std::optional<QString> refusal =
            BackupHeader::refusal(archive.leadingBytes(), newest, archive.path()))
        throw ERestoreRefused(*refusal);
}

QString TRestoreService::serverVersion() {
    static const QByteArray item(1, char(isc_info_svc_server_version));
    if (reply_.empty())
        reply_.resize(std::size_t(BufferSize));
    callOnLiveAttachment([&] {
        return calls().serviceQuery(status_, &handle_, {}, item, reply_.data(),
                                    static_cast<unsigned short>(reply_.size()));
    });
    return QString::fromUtf8(ServiceReply::parseText(
        reply_.data(), int(reply_.size()), char(isc_info_svc_server_version),
        [this](const char* bytes, short length) { return library_->vaxInteger(bytes, length); }));
}

QString TRestoreService::databaseShownName(const QString& database) const {
    if (protocol_ == Protocol::Remote)
        return serverName_ + QLatin1Char(':') + database;
    return database;
}

QStringList TRestoreService::headerStatistics(const QString& database) {
    const QByteArray request = ServiceRequest::headerStatistics(database);
    setActive(true);
    return run(request, Purpose::Statistics);
}

template <typename Call> void TRestoreService::callOnLiveAttachment(Call&& call) {
    if (!guarded(call))
        return;
    // An attachment kept between restores can be gone on the server's side
    // (idle, restarted, dropped); a refused call started nothing there, so
    // one more try on a new attachment is safe.
    if (engine_ || !StatusError::isConnectionLost(status_))
        failWithStatus();
    qCDebug(restoreLog) << "attachment lost before the start; attaching again";
    handle_ = 0;
    endEngineChild();
    attach();
    if (guarded(call))
        failWithStatus();
}

void TRestoreService::start(const QByteArray& request) {
    if (stopRequested_)
        stopNow();
    if (active())
        requestSent_ = true;
    callOnLiveAttachment([&] { return calls().serviceStart(status_, &handle_, request); });
    requestTaken_ = true;
}

QStringList TRestoreService::run(const QByteArray& request, Purpose purpose,
                                 ArchiveStream* archive) {
    outputEnded_ = false;
    start(request);
    if (reply_.empty())
        reply_.resize(std::size_t(BufferSize));
    QStringList output;
    if (!archive) {
        readOutput(purpose, nullptr, output);
        return output;
    }
    try {
        readOutput(purpose, archive, output);
    } catch (const EFIBConnectionLostError&) {
        throw;
    } catch (const EFIBInterBaseError& error) {
        // The target refused or a file operation on it failed: the
        // database's failure, read as on a restore by path (which names what
        // it left), not the archive's.
        if (error.hasStatusCode(isc_gbak_db_exists) || error.hasStatusCode(isc_io_error))
            throw;
        const QString sent = databaseName_.isEmpty() ? QString() : databaseName_.constFirst();
        // Where this machine holds the database, the partial file is there
        // to be seen; it was not there before (the engine creates none over
        // an existing file).
        const bool here = protocol_ == Protocol::Local || ServerHost::isThisMachine(serverName_);
        const bool seen = here && QDir::isAbsolutePath(sent) && QFileInfo(sent).isFile();
        throw EFIBRestoreIncompleteError(databaseShownName(sent), streamFailure(error, *archive),
                                         output, error.sqlCode(),
                                         seen ? EFIBRestoreIncompleteError::Leftover::Seen
                                              : EFIBRestoreIncompleteError::Leftover::Unknown);
    } catch (const EFIBClientError&) {
        // The archive failed here mid-way: the service still waits for the
        // rest. Dropping the attachment ends its restore.
        if (active()) {
            try {
                detach();
            } catch (...) {
                handle_ = 0;
            }
        }
        throw;
    }
    return output;
}

QByteArrayView TRestoreService::nextBlock(ArchiveStream& archive, quint32 wanted) {
    // A block carries at most what one send item's 16-bit length and the
    // 16-bit block length allow.
    constexpr int BlockHeader = 3; // item byte and 16-bit length
    constexpr int MaxChunk = 65535 - BlockHeader - 1;
    if (send_.empty())
        send_.resize(std::size_t(BlockHeader + MaxChunk + 1));
    if (archiveReadHook_)
        archiveReadHook_();
    const int count =
        archive.read(send_.data() + BlockHeader, int(std::min<quint32>(wanted, MaxChunk)));
    // An empty line tells the service that its input has ended.
    send_[0] = char(isc_info_svc_line);
    send_[1] = char(count & 0xFF);
    send_[2] = char((count >> 8) & 0xFF);
    send_[std::size_t(BlockHeader + count)] = char(isc_info_end);
    return QByteArrayView(send_.data(), BlockHeader + count + 1);
}

void TRestoreService::readOutput(Purpose purpose, ArchiveStream* archive, QStringList& output) {
    // Streamed, the service also says how much of the archive it wants next.
    static const QByteArray lineItem(1, char(isc_info_svc_line));
    static const QByteArray streamItems =
        QByteArray(1, char(isc_info_svc_stdin)) + QByteArray(1, char(isc_info_svc_line));
    const QByteArray& items = archive ? streamItems : lineItem;
    const auto readCount = [this](const char* bytes, short length) {
        return library_->vaxInteger(bytes, length);
    };
    quint32 wanted = 0;
    while (!outputEnded_) {
        if (stopRequested_)
            stopNow();
        const QByteArrayView send = wanted > 0 ? nextBlock(*archive, wanted) : QByteArrayView();
        // Counted as it goes out: the query that takes the last block may
        // not return before the engine has built the indexes.
        if (archive)
            archiveSent_ = archive->position();
        if (guarded([&] {
                return calls().serviceQuery(status_, &handle_, send, items, reply_.data(),
                                            static_cast<unsigned short>(reply_.size()));
            })) {
            // The server's restore may go on without us, unless part of a
            // streamed archive had yet to go out: then it ended early, and
            // says so below.
            const bool allSent =
                !archive || archive->atEnd() || archive->position() >= archive->size();
            if (purpose == Purpose::Restore && !engine_ && allSent &&
                StatusError::isConnectionLost(status_)) {
                handle_ = 0;
                const int code = library_->sqlCode(status_);
                const QString message = StatusError::message(status_, *library_);
                endEngineChild();
                throw EFIBConnectionLostError(databaseName_.join(QStringLiteral("\", \"")),
                                              message.trimmed(), code);
            }
            failWithStatus();
        }
        if (archive) {
            const ServiceReply::Streamed reply =
                ServiceReply::parseStreamed(reply_.data(), int(reply_.size()), readCount);
            if (!reply.text.isEmpty())
                output.append(QString::fromUtf8(reply.text));
            wanted = reply.inputWanted;
            outputEnded_ = reply.end;
            continue;
        }
        const ServiceReply::Line line =
            ServiceReply::parse(reply_.data(), int(reply_.size()), readCount);
        outputEnded_ = line.end;
        if (!line.end)
            output.append(QString::fromUtf8(line.text));
    }
}

} // namespace rozpakuj
