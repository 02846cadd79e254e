#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace rozpakuj {

// SIGTERM, SIGINT and SIGHUP end the process as killed by that signal, at
// any time, after removing the run's own folder (FolderRemovedAtEnd); while a
// TerminationDeferral lives, they are handed to it instead.
//
// The database client installs handlers of its own for SIGINT and SIGTERM
// when it first attaches; they never end the process (they only shut the
// client down), so a logout or a service manager could not stop the program
// after a restore, nor during one. The client calls the handler that was in
// place before its own unless that one is the default or "ignore", so ours
// must be installed before the client library is first used.
void installTerminationSignals();

// Puts our handlers back in front of any another library installed since.
// The client's, called after ours, would shut the client down under a
// restore that a deferred signal is stopping, failing the calls that stop it.
void reclaimTerminationSignals();

// While it lives, a termination signal is not the end: `onSignal` gets its
// number on the thread that made this object (from its event loop), which
// then ends the process itself (endProcessBySignal). Every signal goes there,
// a second one too: a session's end sends SIGTERM and SIGHUP together, and
// the first one's stop must not be cut short. One deferral at a time.
class TerminationDeferral {
public:
    explicit TerminationDeferral(std::function<void(int)> onSignal);
    ~TerminationDeferral();
    Q_DISABLE_COPY_MOVE(TerminationDeferral)

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
};

} // namespace rozpakuj
