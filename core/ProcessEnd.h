#pragma once

namespace rozpakuj {

// Ends the process at once with exit code `code`: what the C library buffers
// is written out and the run's own folder removed (FolderRemovedAtEnd),
// nothing else runs (no destructors, no exit handlers), so a broken state
// cannot hang or crash the way out.
[[noreturn]] void endProcess(int code);

// Ends the process as killed by signal `number` (its default action), also
// from that signal's own handler or while it is blocked. Async-signal-safe:
// system calls only, no allocation, no locks. A signal whose default action
// does not end the process ends it with exit code 128 + `number`.
[[noreturn]] void endByDefaultAction(int number) noexcept;

// endByDefaultAction(number) after removing the run's own folder
// (FolderRemovedAtEnd), as endProcess does: the way a termination signal
// ends the program. Async-signal-safe as well.
[[noreturn]] void endProcessBySignal(int number) noexcept;

} // namespace rozpakuj
