#pragma once

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

// What the program sees of the two error-reporting facilities.
namespace rozpakuj::errorreport {

// Call first thing in main: from then on every throw records where it
// happened. False when the runtime's throw entry point cannot be found.
bool installThrowHook();

// Call first thing in main, on the main thread: fatal signals and
// std::terminate are then reported by the crash helper (`helperPath`, by
// default rozpakuj-crashhelper where ProgramIdentity::helperExecutable finds
// it); without a helper they take their default action.
void installFatalSignalHandling(const QString& helperPath = QString());

// Call once the application object exists: removes the temporary files that
// earlier runs left behind.
void removeLeftovers();

// Handler of exceptions escaping an event handler: the exception log with its
// dialogs, from the compiled-in settings. Empty when the log is switched off.
// The handler answers true when it took the exception.
[[nodiscard]] std::function<bool(std::exception_ptr)> exceptionLogHandler();

class CrashReporter;

// The crash reporter for the life of the program, installed from the
// compiled-in settings before the program's own start-up (after the
// application object: its dialogs need one). Switched off by its settings,
// it does nothing at all.
class InstalledCrashReporter {
public:
    InstalledCrashReporter();
    ~InstalledCrashReporter();
    Q_DISABLE_COPY_MOVE(InstalledCrashReporter)

    [[nodiscard]] bool isInstalled() const { return reporter_ != nullptr; }
    // Handler of what the exception log declines (the program goes on); empty
    // when not installed.
    [[nodiscard]] std::function<bool(std::exception_ptr)> handler() const;
    // An exception escaping start-up: the program cannot go on, so this ends
    // the process; returns only when the reporter is not installed.
    void startUpFailed(const std::exception_ptr& exception);
    // Waits for the checksum self-test; a changed executable ends the process
    // here with its box.
    void beforeFirstWindow();

private:
    std::unique_ptr<CrashReporter> reporter_;
};

} // namespace rozpakuj::errorreport
