#pragma once

#include <signal.h>
#include <spawn.h>

#include <initializer_list>

namespace rozpakuj {

// The signal state a program we start begins with. The blocked set passes
// through fork and execve, so a child started from a signal handler, or from
// a thread that blocks signals, would begin with them blocked (a blocked
// fault kills with no report); an ignored signal stays ignored too. The child
// gets no blocked signal, and the signals in `atDefault` at their default
// action; handlers of ours are reset by execve anyway.
class ChildSignals {
public:
    ChildSignals(std::initializer_list<int> atDefault = {}) noexcept;

    // In the child, between fork and exec. Async-signal-safe (a child forked
    // from a signal handler): system calls only, no allocation, no locks.
    void applyHere() const noexcept;
    // The same for posix_spawn, set on `attributes`.
    void applyTo(posix_spawnattr_t& attributes) const noexcept;

private:
    sigset_t atDefault_;
};

} // namespace rozpakuj
