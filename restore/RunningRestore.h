#pragma once

#include <QtGlobal>

#include <atomic>

namespace rozpakuj {

class TRestoreService;

// The restore one press started, as the window sees it while the work runs
// on another thread: whether it can be stopped, and the request to stop it.
// Lives for the press (RestoreCommand); every call is safe from any thread.
class RunningRestore {
public:
    explicit RunningRestore(TRestoreService& service);
    Q_DISABLE_COPY_MOVE(RunningRestore)

    // False for an archive the server reads by path: nothing stops that
    // restore, which runs on without the program.
    [[nodiscard]] bool canStop() const { return canStop_; }
    // Returns at once. The restore command then ends the work, removes what
    // it created and returns without a failure (a stop is no error).
    void requestStop() noexcept;
    [[nodiscard]] bool stopRequested() const;
    // Whether a restore request may have reached an engine. Before it, the
    // process may end at once and leave nothing behind (an attach a silent
    // host keeps waiting cannot be cut otherwise).
    [[nodiscard]] bool requestSent() const;
    // Whether the engine took the request: a server then finishes an archive
    // it reads by path on its own.
    [[nodiscard]] bool requestTaken() const;
    // True once the work, and what a stop removes, is over.
    [[nodiscard]] bool finished() const { return finished_; }
    void markFinished() { finished_ = true; }

private:
    TRestoreService& service_;
    const bool canStop_;
    std::atomic<bool> finished_{false};
};

} // namespace rozpakuj
