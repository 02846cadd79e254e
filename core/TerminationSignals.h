#pragma once

namespace rozpakuj {

// SIGTERM and SIGINT end the process as killed by that signal, at any time,
// after removing the run's own folder (FolderRemovedAtEnd).
//
// The database client installs handlers of its own for both signals when it
// first attaches; they never end the process (they only shut the client
// down), so a logout or a service manager could not stop the program after a
// restore, nor during one. The client calls the handler that was in place
// before its own unless that one is the default or "ignore", so ours must be
// installed before the client library is first used.
void installTerminationSignals();

} // namespace rozpakuj
