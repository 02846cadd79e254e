/*
 * Runs the embedded engine in a spawned child and forwards each service call over a socket pair as
 * one frame, reading back one frame with the status, the new handle and any reply bytes. A broken
 * or malformed answer goes through ended(), which reaps the child and throws EEngineChildEnded
 * saying how it ended. interrupt() cuts the socket from another thread; the destructor closes it
 * and reaps.
 */
#include "EngineChild.h"

#include "EngineChildChannel.h"
#include "RestoreLog.h"
#include "core/ChildSignals.h"
#include "core/ProgramIdentity.h"
#include "core/RetryOnInterrupt.h"
#include "core/SpawnHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace rozpakuj {

using namespace EngineChildChannel;

namespace {

constexpr const char* ExecutableName = "rozpakuj-engine";
// How long a child that closed its channel may take to exit.
constexpr int ExitGraceMs = 2000;

// Builds text like "SIGKILL: Killed" from the signal's abbreviation and description, with "?" and
// an empty description when the C library knows neither.
QString signalName(int signal) {
    const char* name = sigabbrev_np(signal);
    const char* description = sigdescr_np(signal);
    return QStringLiteral("SIG%1: %2")
        .arg(QString::fromLatin1(name ? name : "?"),
             QString::fromLocal8Bit(description ? description : ""));
}

} // namespace

QString EngineChild::defaultExecutable() {
    return ProgramIdentity::helperExecutable(QLatin1String(ExecutableName));
}

EngineChild::EngineChild(const QString& executable) : executable_(executable) {
    // Both ends carry close-on-exec; pair[0] stays as the channel and only the dup2 copy of
    // pair[1] reaches the child as ChildDescriptor.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw EEngineChildEnded(QStringLiteral("nie dał się uruchomić (%1)")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    channel_.reset(pair[0]);
    // Moved above ChildDescriptor, the spawn's dup2 makes a real copy without close-on-exec, while
    // the moved descriptor itself still closes at exec.
    FileDescriptor childEnd(pair[1]);
    // dup2 onto itself would keep close-on-exec set.
    if (childEnd.get() == ChildDescriptor)
        childEnd.reset(::fcntl(pair[1], F_DUPFD_CLOEXEC, ChildDescriptor + 1));

    SpawnFileActions actions;
    // The engine asks for the next volume of a short archive on standard
    // input and waits for an answer there: it gets none.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), childEnd.get(), ChildDescriptor);
    SpawnAttributes attributes;
    // Our termination handlers and blocked signals are no business of the child's.
    ChildSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}.applyTo(*attributes.get());
    // A group of its own: Ctrl+C in a terminal or a hang-up reaches only the
    // program, which stops the restore and then ends the child itself.
    short flags = 0;
    posix_spawnattr_getflags(attributes.get(), &flags);
    posix_spawnattr_setflags(attributes.get(), short(flags | POSIX_SPAWN_SETPGROUP));
    posix_spawnattr_setpgroup(attributes.get(), 0);

    const QByteArray path = QFile::encodeName(executable_);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    // posix_spawn returns its error number instead of setting errno, hence strerror(error) below.
    const int error =
        ::posix_spawn(&pid_, path.constData(), actions.get(), attributes.get(), argv, environ);
    // Our copy of the child's end closes whether or not the spawn worked, so the channel ends when
    // the child does.
    childEnd.reset();
    if (error != 0) {
        channel_.reset();
        pid_ = 0;
        reaped_ = true;
        throw EEngineChildEnded(
            QStringLiteral("nie dał się uruchomić (%1: %2)")
                .arg(executable_, QString::fromLocal8Bit(std::strerror(error))));
    }
    qCDebug(restoreLog) << "engine child" << pid_ << "started";
}

EngineChild::~EngineChild() {
    // Closed first: the child leaves when its channel ends.
    channel_.reset();
    reap(ExitGraceMs);
}

// Only shutdown, not close: the descriptor stays valid for a thread blocked on it, whose read then
// fails; interrupted_ makes ended() log at debug level instead of warning.
void EngineChild::interrupt() const noexcept {
    interrupted_ = true;
    if (channel_.isOpen())
        ::shutdown(channel_.get(), SHUT_RDWR);
}

// Polls waitpid without blocking every 10 ms; once waited reaches graceMs it sends SIGKILL and
// waits blocking. With graceMs 2000 that is up to 201 polls (waited 0 to 2000) before the kill.
void EngineChild::reap(int graceMs) const {
    if (reaped_ || pid_ <= 0)
        return;
    for (int waited = 0;; waited += 10) {
        const pid_t done =
            retryOnInterrupt([this] { return ::waitpid(pid_, &waitStatus_, WNOHANG); });
        if (done == pid_ || done < 0)
            break;
        if (waited >= graceMs) {
            ::kill(pid_, SIGKILL);
            retryOnInterrupt([this] { return ::waitpid(pid_, &waitStatus_, 0); });
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set whatever happened, so a later call neither waits again nor signals the pid.
    reaped_ = true;
}

// Reaps first so waitStatus_ holds the end: a signal or a nonzero exit code replaces the fallback;
// a clean exit 0 keeps it.
void EngineChild::ended(const QString& fallback) const {
    reap(ExitGraceMs);
    QString how = fallback;
    if (WIFSIGNALED(waitStatus_))
        how = QStringLiteral("zakończył pracę nagle (sygnał %1)")
                  .arg(signalName(WTERMSIG(waitStatus_)));
    else if (WIFEXITED(waitStatus_) && WEXITSTATUS(waitStatus_) != 0)
        how =
            QStringLiteral("zakończył pracę nagle (kod wyjścia %1)").arg(WEXITSTATUS(waitStatus_));
    if (interrupted_)
        qCDebug(restoreLog) << "engine child" << pid_ << "stopped:" << how;
    else
        qCWarning(restoreLog) << "engine child" << pid_ << "ended:" << how;
    throw EEngineChildEnded(how);
}

QByteArray EngineChild::call(std::initializer_list<QByteArrayView> payload, ISC_STATUS* status,
                             isc_svc_handle* handle) const {
    if (reaped_)
        throw EEngineChildEnded(QStringLiteral("już nie działa"));
    // A failed write or no frame means the child died or the channel was cut, for instance by
    // interrupt().
    if (!writeFrame(channel_.get(), payload))
        ended(QStringLiteral("przestał odpowiadać"));
    std::optional<QByteArray> frame = readFrame(channel_.get());
    if (!frame)
        ended(QStringLiteral("przestał odpowiadać"));
    // The status block and then a 4-byte handle come off the front of the frame; what remains is
    // returned as the reply.
    const std::optional<QByteArray> encoded = takeBlock(*frame);
    const std::optional<quint64> newHandle = takeUInt(*frame, 4);
    // Kept here: the caller reads the status's texts after this call.
    if (!encoded || !newHandle || !status_.decode(*encoded)) {
        ::kill(pid_, SIGKILL);
        // The child is killed first, so ended()'s reap need not wait out the grace period.
        ended(QStringLiteral("odpowiedział niezrozumiale"));
    }
    status_.copyTo(status);
    *handle = isc_svc_handle(*newHandle);
    return *frame;
}

ISC_STATUS EngineChild::serviceAttach(ISC_STATUS* status, const QByteArray& serviceName,
                                      isc_svc_handle* handle, const QByteArray& attachBlock) const {
    QByteArray head(1, char(Call::Attach));
    appendBlock(head, serviceName);
    call({head, attachBlock}, status, handle);
    // status[1] is the first error code of the status vector, 0 on success.
    return status[1];
}

ISC_STATUS EngineChild::serviceStart(ISC_STATUS* status, isc_svc_handle* handle,
                                     const QByteArray& request) const {
    const char start = char(Call::Start);
    call({QByteArrayView(&start, 1), request}, status, handle);
    return status[1];
}

ISC_STATUS EngineChild::serviceQuery(ISC_STATUS* status, isc_svc_handle* handle,
                                     QByteArrayView send, const QByteArray& items, char* reply,
                                     unsigned short replySize) const {
    // The reply size (2 bytes) and the send items' length (4 bytes) precede them so the child can
    // split send from the request items.
    QByteArray head(1, char(Call::Query));
    appendUInt(head, replySize, 2);
    appendUInt(head, quint64(send.size()), 4);
    // The block goes out from where it lies.
    const QByteArray answer = call({head, send, items}, status, handle);
    // At most replySize bytes are copied: a longer answer is cut, a shorter one leaves the rest of
    // reply as it was.
    std::memcpy(reply, answer.constData(),
                std::min<std::size_t>(replySize, std::size_t(answer.size())));
    return status[1];
}

ISC_STATUS EngineChild::serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const {
    const char detach = char(Call::Detach);
    call({QByteArrayView(&detach, 1)}, status, handle);
    return status[1];
}

} // namespace rozpakuj
