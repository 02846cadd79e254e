#include "TerminationSignals.h"

#include <csignal>
#include <initializer_list>

namespace rozpakuj {
namespace {

// Runs as a signal handler, directly or chained from the client's handler:
// only async-signal-safe calls (sigaction, raise, sigprocmask), no locks, no
// allocation. Nothing needs cleaning up first: an interrupted restore leaves
// its partial file as any interrupted restore does.
extern "C" void endBySignal(int number) {
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(number, &defaultAction, nullptr);
    // Pending while this handler (or the client's, which called us) blocks
    // it; unblocking it here ends the process at once instead of after the
    // client's own handling returns.
    raise(number);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, number);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
}

} // namespace

void installTerminationSignals() {
    struct sigaction action = {};
    action.sa_handler = endBySignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT}) {
        struct sigaction previous = {};
        sigaction(number, nullptr, &previous);
        // A parent that made the program immune (nohup, a shell's background
        // job for SIGINT) keeps it so.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(number, &action, nullptr);
    }
}

} // namespace rozpakuj
