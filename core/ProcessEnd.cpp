#include "core/ProcessEnd.h"

#include "core/FolderRemovedAtEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace rozpakuj {

void endProcess(int code) {
    FolderRemovedAtEnd::removeNow();
    std::fflush(nullptr);
    std::_Exit(code);
}

// Called from signal handlers: sigaction, raise, sigprocmask and _exit are
// async-signal-safe; nothing here allocates or locks.
void endByDefaultAction(int number) noexcept {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
    // Pending while a handler (ours, or one that called ours) blocks it;
    // unblocking it here ends the process at once instead of after that
    // handler returns.
    raise(number);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, number);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    _exit(128 + number);
}

void endProcessBySignal(int number) noexcept {
    FolderRemovedAtEnd::removeNow();
    endByDefaultAction(number);
}

} // namespace rozpakuj
