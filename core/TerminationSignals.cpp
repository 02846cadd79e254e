#include "TerminationSignals.h"

#include "core/ProcessEnd.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace rozpakuj {
namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// The deferral's pipe, made once and never closed (a handler may write to it
// while a deferral goes), and whether a deferral lives.
int deferralPipe[2] = {-1, -1};
std::atomic<bool> deferralActive{false};
// Which of Handled carry our handler (a parent may have made us immune).
std::atomic<unsigned> ours{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);

// Runs as a signal handler, directly or chained from the client's handler:
// only async-signal-safe calls, no locks, no allocation. The signal ends the
// process at once, also while the client's own handler (which called us)
// blocks it, unless a deferral takes it.
extern "C" void endBySignal(int number) {
    const int saved = errno;
    if (deferralActive.load()) {
        const char byte = char(number);
        if (::write(deferralPipe[1], &byte, 1) == 1) {
            errno = saved;
            return;
        }
    }
    endProcessBySignal(number);
}

void setOurs(int number) {
    struct sigaction action = {};
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

unsigned bit(int index) {
    return 1U << unsigned(index);
}

} // namespace

void installTerminationSignals() {
    for (int index = 0; index < int(std::size(Handled)); ++index) {
        struct sigaction previous = {};
        sigaction(Handled[index], nullptr, &previous);
        // A parent that made the program immune (nohup, a shell's background
        // job for SIGINT) keeps it so.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        setOurs(Handled[index]);
        ours |= bit(index);
    }
}

void reclaimTerminationSignals() {
    for (int index = 0; index < int(std::size(Handled)); ++index) {
        if (!(ours & bit(index)))
            continue;
        struct sigaction current = {};
        sigaction(Handled[index], nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != endBySignal)
            setOurs(Handled[index]);
    }
}

// A signal written to the pipe and never read (the deferral went first) is
// not lost: it is raised again, and ends the process as without a deferral.
void raiseUnread() {
    char byte = 0;
    if (deferralPipe[0] >= 0 && ::read(deferralPipe[0], &byte, 1) == 1)
        ::raise(int(byte));
}

class TerminationDeferral::Receiver {
public:
    explicit Receiver(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
        if (deferralPipe[0] < 0 && ::pipe2(deferralPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        raiseUnread();
        notifier_ = std::make_unique<QSocketNotifier>(deferralPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char byte = 0;
            if (::read(deferralPipe[0], &byte, 1) == 1)
                onSignal_(int(byte));
        });
        deferralActive = true;
    }
    ~Receiver() {
        deferralActive = false;
        notifier_.reset();
        raiseUnread();
    }
    Q_DISABLE_COPY_MOVE(Receiver)

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

TerminationDeferral::TerminationDeferral(std::function<void(int)> onSignal)
    : receiver_(std::make_unique<Receiver>(std::move(onSignal))) {}

TerminationDeferral::~TerminationDeferral() = default;

} // namespace rozpakuj
