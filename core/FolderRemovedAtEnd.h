#pragma once

namespace rozpakuj::FolderRemovedAtEnd {

// A folder of this run's own that every orderly end of the process removes
// with what it holds: a normal end (the owner's destructor calls removeNow),
// endProcess, and SIGTERM or SIGINT (TerminationSignals), which skip every
// destructor. One folder at most; a later call replaces it. `path` is an
// absolute path shorter than PATH_MAX; the folder holds files and folders
// a few levels deep at most (the database engine's lock files).
void set(const char* path) noexcept;

// Removes it now, and forgets it. Async-signal-safe: system calls only, on
// fixed buffers, no allocation, no locks.
void removeNow() noexcept;

} // namespace rozpakuj::FolderRemovedAtEnd
