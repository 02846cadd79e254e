#include "TerminationSignals.h"

#include "core/FolderRemovedAtEnd.h"
#include "core/ProcessEnd.h"

#include <csignal>
#include <initializer_list>

namespace rozpakuj {
namespace {

// Runs as a signal handler, directly or chained from the client's handler:
// only async-signal-safe calls, no locks, no allocation. An interrupted
// restore leaves its partial file as any interrupted restore does; a folder
// made for this run alone goes. The signal ends the process at once, also
// while the client's own handler (which called us) blocks it.
extern "C" void endBySignal(int number) {
    FolderRemovedAtEnd::removeNow();
    endByDefaultAction(number);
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
