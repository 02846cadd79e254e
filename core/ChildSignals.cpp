/*
 * Keeps the set of signals a started child resets to their default action, and applies it either
 * directly in a forked child or on posix_spawn attributes; both ways also leave the child with no
 * blocked signal.
 */
#include "core/ChildSignals.h"

namespace rozpakuj {

ChildSignals::ChildSignals(std::initializer_list<int> atDefault) noexcept {
    sigemptyset(&atDefault_);
    for (const int number : atDefault)
        sigaddset(&atDefault_, number);
}

void ChildSignals::applyHere() const noexcept {
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&atDefault_, number) == 1)
            sigaction(number, &byDefault, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    // Handlers are reset before unblocking, so a pending signal delivered at this point meets its
    // default action rather than one kept from the parent.
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ChildSignals::applyTo(posix_spawnattr_t& attributes) const noexcept {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &atDefault_);
    short flags = 0;
    // The existing flags are read first, so the two added flags join any the caller set instead of
    // replacing them.
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes,
                             short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

} // namespace rozpakuj
