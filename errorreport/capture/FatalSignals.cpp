// Fatal signals and std::terminate: what runs where.
//
// 1. Start-up (main thread, install()): reserves every byte the handler will
//    use (the packet, the helper's path and arguments, the alternate signal
//    stack), installs the handlers with SA_SIGINFO | SA_ONSTACK and the
//    terminate handler. May do anything.
// 2. Terminate handler (the thread where std::terminate ran; no fault, but
//    C++ cannot go on): notes the exception in flight and its throw site in
//    the packet without allocating, then abort(): step 3 with SIGABRT.
// 3. Signal handler (the faulting thread, on the alternate stack where it
//    has one; the main thread has, so its stack overflow is caught): copies
//    the context, the raw stack and the thread's id, name and time into the
//    packet, starts the helper (with an empty signal mask), writes the
//    packet to it, followed by the report of a crash dialog open in this
//    process (offered beforehand, see offerReport), and waits: a few seconds
//    for the "shown" byte that says the helper's dialog is on a screen, then
//    as long as the user needs for its one-byte verdict. Then it ends the
//    process: exit 1 (close), 2 (restart) or the signal's default action (no
//    helper, no dialog in time, a helper that died or closed the pipe, or a
//    second fault while handling). It may not allocate, lock, call Qt or the
//    C++ library, or return into the faulting code: only async-signal-safe
//    system calls on memory reserved in step 1 or offered before the fault.
//    The process's heap, locks and Qt state may be what broke.
// 4. Helper process (rozpakuj-crashhelper, its own main thread runs Qt):
//    serves only its parent; writes the offered report at once; reads what
//    else it needs from the stopped process from outside (/proc/<pid>,
//    process_vm_readv, libdw with the packet's registers), builds the report
//    with the same collectors behind the crash reporter's dialog, writes it
//    when the user leaves the dialog, starts a new instance on restart and
//    answers. With no screen it writes the report and answers at once; when
//    the crashed process ends under its dialog, it writes the report and
//    ends too. It may do anything but write to the crashing process; once
//    it has answered, that process is gone.
#include "capture/FatalSignals.h"

#include "capture/CrashPacket.h"
#include "capture/Log.h"
#include "capture/ThrowHook.h"
#include "core/ChildSignals.h"
#include "core/FrameRegisters.h"
#include "core/ProcessEnd.h"

#include <QFile>

#include <cxxabi.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

extern char** environ;

namespace rozpakuj::errorreport {
namespace {

static_assert(CrashPacket::RegisterCount == NGREG);

constexpr int Fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t AlternateStackBytes = 64 * 1024;
constexpr std::size_t PathBytes = 4096;
// How long the helper may take to put its dialog on a screen.
constexpr int ShownWaitMilliseconds = 5000;

// Reserved at start-up: static storage, never allocated after a fault.
CrashPacket packet;
char helperFile[PathBytes];
char pidArgument[32];
char* helperArguments[] = {helperFile, const_cast<char*>("--crash"), pidArgument, nullptr};
bool haveHelper = false;
alignas(16) unsigned char mainAlternateStack[AlternateStackBytes];
std::atomic<bool> handling{false};

// The offered report: made and replaced outside the handler, read by it.
struct OfferedReport {
    const void* owner;
    QByteArray bytes;
};
std::atomic<OfferedReport*> offered{nullptr};
std::mutex offerMutex;
// Replaced offers stay allocated while a handler may be reading them.
std::vector<std::unique_ptr<OfferedReport>> offers;

// --- async-signal-safe helpers (step 3) --------------------------------------

void writeDecimal(char* to, long value) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < int(sizeof digits));
    while (count > 0)
        *to++ = digits[--count];
    *to = '\0';
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = write(fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= std::size_t(done);
    }
    return true;
}

void fillPacket(int number, const siginfo_t* info, const ucontext_t* context) {
    packet.magic = CrashPacket::Magic;
    packet.version = CrashPacket::Version;
    packet.signal = number;
    packet.code = info != nullptr ? info->si_code : 0;
    packet.faultAddress = info != nullptr ? std::uint64_t(info->si_addr) : 0;
    packet.pid = getpid();
    packet.tid = std::int32_t(currentThreadId());
    currentThreadName(packet.threadName);
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    packet.timeSeconds = now.tv_sec;
    packet.timeNanoseconds = now.tv_nsec;
    packet.haveRegisters = context != nullptr;
    packet.stackSize = 0;
    if (context == nullptr)
        return;
    for (std::size_t i = 0; i < CrashPacket::RegisterCount; ++i)
        packet.registers[i] = std::uint64_t(context->uc_mcontext.gregs[i]);
#if defined(__x86_64__)
    packet.stackAddress = std::uint64_t(context->uc_mcontext.gregs[REG_RSP]);
    // Through the kernel: an overflowed or corrupted stack pointer yields
    // fewer bytes, not a second fault.
    packet.stackSize = copyOwnMemory(packet.stackAddress, packet.stack, sizeof packet.stack);
    if (packet.stackSize == 0) {
        // An overflow leaves the stack pointer in the guard page: the dump
        // starts at the first page above it.
        packet.stackAddress = (packet.stackAddress | 4095) + 1;
        packet.stackSize = copyOwnMemory(packet.stackAddress, packet.stack, sizeof packet.stack);
    }
#endif
}

// Reads one byte, retrying on EINTR; false at end of stream or on an error.
bool readByte(int fd, char& byte) {
    ssize_t got = 0;
    do
        got = read(fd, &byte, 1);
    while (got < 0 && errno == EINTR);
    return got == 1;
}

// Waits up to `milliseconds` for `fd` to become readable (or to close).
bool readableWithin(int fd, int milliseconds) {
    timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long left = long(deadline.tv_sec - now.tv_sec) * 1000L +
                          (deadline.tv_nsec - now.tv_nsec) / 1000000L;
        if (left <= 0)
            return false;
        pollfd watch = {fd, POLLIN, 0};
        const int ready = poll(&watch, 1, int(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// The verdict once the helper has the packet: a bounded wait for its dialog
// to reach a screen (a helper without one answers by itself, a stuck one
// must not keep this process for ever), then as long as the user needs; a
// helper that dies or closes the pipe leaves the default action.
CrashVerdict awaitVerdict(int fromHelper) {
    char answer = 0;
    if (!readableWithin(fromHelper, ShownWaitMilliseconds) || !readByte(fromHelper, answer))
        return CrashVerdict::Default;
    if (answer == char(CrashVerdict::Shown) && !readByte(fromHelper, answer))
        return CrashVerdict::Default;
    if (answer == char(CrashVerdict::Close) || answer == char(CrashVerdict::Restart))
        return CrashVerdict(answer);
    return CrashVerdict::Default;
}

// Starts the helper with the packet on its standard input and the verdict
// pipe as descriptor 3; the verdict, or Default when there is none.
CrashVerdict askHelper() {
    if (!haveHelper)
        return CrashVerdict::Default;
    // Close-on-exec: neither the helper nor what it starts keeps another
    // copy of these ends, so the ends tell when the other side is gone.
    int toHelper[2];
    int fromHelper[2];
    if (pipe2(toHelper, O_CLOEXEC) != 0)
        return CrashVerdict::Default;
    if (pipe2(fromHelper, O_CLOEXEC) != 0) {
        close(toHelper[0]);
        close(toHelper[1]);
        return CrashVerdict::Default;
    }
    // The raw system call: the library's fork() runs fork handlers, which
    // may take locks the faulting thread holds.
    const long child = syscall(SYS_fork);
    if (child == 0) {
        // Only async-signal-safe calls until execve. dup2 clears
        // close-on-exec on the copies the helper keeps.
        if (dup2(toHelper[0], STDIN_FILENO) < 0 || dup2(fromHelper[1], 3) < 0)
            _exit(127);
        // The handler's blocked set would pass through execve to the helper
        // and on to an instance it restarts, where a fault would then kill
        // with no report.
        ChildSignals{}.applyHere();
        execve(helperFile, helperArguments, environ);
        _exit(127);
    }
    close(toHelper[0]);
    close(fromHelper[1]);
    CrashVerdict verdict = CrashVerdict::Default;
    if (child > 0) {
        // Lets the helper read this process where the system allows only
        // ancestors to (Yama's ptrace scope 1).
        prctl(PR_SET_PTRACER, child, 0, 0, 0);
        const OfferedReport* report = offered.load();
        packet.shownReportBytes = report != nullptr ? std::uint64_t(report->bytes.size()) : 0;
        if (writeAll(toHelper[1], &packet, sizeof packet) &&
            (report == nullptr ||
             writeAll(toHelper[1], report->bytes.constData(), std::size_t(report->bytes.size())))) {
            close(toHelper[1]);
            toHelper[1] = -1;
            verdict = awaitVerdict(fromHelper[0]);
        }
    }
    if (toHelper[1] >= 0)
        close(toHelper[1]);
    close(fromHelper[0]);
    return verdict;
}

extern "C" void onFatalSignal(int number, siginfo_t* info, void* context) {
    // A second fault, in this handler or on another thread meanwhile, ends
    // the process by the default action: nothing here can be trusted twice.
    if (handling.exchange(true))
        endByDefaultAction(number);
    fillPacket(number, info, static_cast<const ucontext_t*>(context));
    switch (askHelper()) {
    case CrashVerdict::Close:
        _exit(1);
    case CrashVerdict::Restart:
        _exit(2);
    case CrashVerdict::Shown: // never a verdict
    case CrashVerdict::Default:
        break;
    }
    endByDefaultAction(number);
}

// --- step 2: the terminate handler ------------------------------------------

void copyText(char* to, std::size_t size, const char* text) {
    std::strncpy(to, text != nullptr ? text : "", size - 1);
    to[size - 1] = '\0';
}

[[noreturn]] void onTerminate() {
    packet.terminated = 1;
    packet.throwFrameCount = 0;
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        copyText(packet.exceptionType, sizeof packet.exceptionType, type->name());
        try {
            throw;
        } catch (const std::exception& e) {
            copyText(packet.exceptionMessage, sizeof packet.exceptionMessage, e.what());
        } catch (...) {
        }
        packet.throwFrameCount = std::uint32_t(
            ThrowHook::copyLastThrowFrames(ThrowHook::thrownObject(std::current_exception()),
                                           packet.throwFrames, CrashPacket::ThrowFrames));
    }
    std::abort();
}

} // namespace

namespace {

void replaceOffer(std::unique_ptr<OfferedReport> next, const void* onlyOf) {
    std::lock_guard lock(offerMutex);
    OfferedReport* current = offered.load();
    if (onlyOf != nullptr && (current == nullptr || current->owner != onlyOf))
        return;
    offered.store(next.get());
    if (next)
        offers.push_back(std::move(next));
    // A handler sets `handling` before it reads the offer: when it has not,
    // it will read the new one, and the old ones may go.
    if (!handling.load())
        std::erase_if(offers, [](const auto& o) { return o.get() != offered.load(); });
}

} // namespace

void FatalSignals::offerReport(const void* owner, const QByteArray& bytes) {
    const qsizetype limit = qsizetype(CrashPacket::MaxShownReportBytes);
    replaceOffer(std::make_unique<OfferedReport>(OfferedReport{owner, bytes.left(limit)}), nullptr);
}

void FatalSignals::withdrawReport(const void* owner) {
    replaceOffer(nullptr, owner);
}

void FatalSignals::install(const QString& helperPath) {
    const QByteArray path = QFile::encodeName(helperPath);
    haveHelper = !path.isEmpty() && std::size_t(path.size()) < PathBytes &&
                 access(path.constData(), X_OK) == 0;
    if (haveHelper)
        std::memcpy(helperFile, path.constData(), std::size_t(path.size()) + 1);
    else
        qCDebug(captureLog) << "no crash helper at" << helperPath
                            << "- fatal signals take their default action";
    writeDecimal(pidArgument, long(getpid()));

    stack_t stack = {};
    stack.ss_sp = mainAlternateStack;
    stack.ss_size = sizeof mainAlternateStack;
    if (sigaltstack(&stack, nullptr) != 0)
        qCDebug(captureLog) << "no alternate signal stack";

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocked while the handler runs: a fault inside it then takes the
    // default action at once (the kernel does not deliver a blocked
    // synchronous fault to a handler), and a helper that ends early makes a
    // write fail with EPIPE instead of killing the process by SIGPIPE.
    for (const int number : Fatal)
        sigaddset(&action.sa_mask, number);
    sigaddset(&action.sa_mask, SIGPIPE);
    for (const int number : Fatal)
        sigaction(number, &action, nullptr);
    // A process started with them blocked (by a crashed instance, or by
    // whatever started it) would be killed by its first fault unreported.
    sigset_t fatal;
    sigemptyset(&fatal);
    for (const int number : Fatal)
        sigaddset(&fatal, number);
    pthread_sigmask(SIG_UNBLOCK, &fatal, nullptr);
    std::set_terminate(onTerminate);
}

} // namespace rozpakuj::errorreport
