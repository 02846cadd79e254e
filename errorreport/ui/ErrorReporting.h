#pragma once

#include <QString>

#include <exception>
#include <functional>

// What the program sees of the two error-reporting facilities.
namespace rozpakuj::errorreport {

// Call first thing in main: from then on every throw records where it
// happened. False when the runtime's throw entry point cannot be found.
bool installThrowHook();

// Call first thing in main, on the main thread: fatal signals and
// std::terminate are then reported by the crash helper beside the executable
// (`helperPath`, by default rozpakuj-crashhelper there); without a helper
// they take their default action.
void installFatalSignalHandling(const QString& helperPath = QString());

// Call once the application object exists: removes the temporary files that
// earlier runs left behind.
void removeLeftovers();

// Handler of exceptions escaping an event handler: the exception log with its
// dialogs, from the compiled-in settings. Empty when the log is switched off.
// The handler answers true when it took the exception.
[[nodiscard]] std::function<bool(std::exception_ptr)> exceptionLogHandler();

} // namespace rozpakuj::errorreport
