#pragma once

#include <QByteArray>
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

// The report of an exception whose dialog is open, as the bytes the helper
// reads: should a fatal signal end the process before the dialog is left,
// the helper writes it too. A later offer replaces an earlier one;
// withdrawReport(owner) removes only `owner`'s. Any thread.
void offerReport(const void* owner, const QByteArray& bytes);
void withdrawReport(const void* owner);

} // namespace FatalSignals

} // namespace rozpakuj::errorreport
