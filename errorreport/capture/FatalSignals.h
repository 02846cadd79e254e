#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) and std::terminate
// handed to the crash helper, which reports them from outside the process.
// See FatalSignals.cpp for what runs where.
namespace FatalSignals {

// The helper's file name beside the executable.
inline constexpr const char* HelperFileName = "rozpakuj-crashhelper";

// Reserves the memory the handler fills, sets up the alternate signal stack
// of the calling thread (other threads have none: a stack overflow there
// takes the default action) and installs the handlers. `helperPath` is started on
// a fault; when it is empty or cannot be started, a fault ends the process by
// the signal's default action (a core dump where the system keeps them).
// Call once, early, on the main thread.
void install(const QString& helperPath);

} // namespace FatalSignals

} // namespace rozpakuj::errorreport
