#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace rozpakuj {

class RestoreWindow;
class RunningRestore;
class TerminationDeferral;

// What a close request or a termination signal does to the restore that
// runs. A close request asks first ("Nie" the default) and stops it; the
// window closes once the restore command has returned. SIGTERM, SIGINT and
// SIGHUP stop it without asking and end the program by that signal once it
// has stopped, or after a few seconds all the same. An archive the server
// reads by path cannot be stopped: the user may leave it running on the
// server. Nothing here is an error: nothing is reported.
class RestoreStopper : public QObject {
    Q_OBJECT
public:
    // How long a stop may take before the program ends without it: a
    // restore that nothing had reached yet (an attach a silent host keeps
    // waiting) after a close; any restore after a signal, for a session
    // manager does not wait long.
    static constexpr int UnsentGraceMs = 1000;
    static constexpr int SignalGraceMs = 4000;

    explicit RestoreStopper(RestoreWindow& window, QObject* parent = nullptr);
    ~RestoreStopper() override;

    // The restore command's: null once its work is over.
    void setRunning(RunningRestore* running);

    // A close request. False when no restore runs: the close goes on.
    // Otherwise the request is taken here (asked, and maybe the restore
    // stopped) and the window stays until closeWhenOver().
    bool takeClose();
    [[nodiscard]] bool stopping() const { return stopAsked_ || endingSignal_ != 0; }
    // The user chose to stop and leave: close the window once the command returns.
    [[nodiscard]] bool closeWhenOver() const { return stopAsked_; }

private:
    void stopForSignal(int number);
    void watch();
    // Ends the program now, the restore left as it is (nothing sent yet, or
    // the server's to finish).
    [[noreturn]] void leave() const;

    RestoreWindow& window_;
    RunningRestore* running_ = nullptr;
    std::unique_ptr<TerminationDeferral> deferral_;
    QTimer watch_;
    QElapsedTimer sinceStop_;
    bool stopAsked_ = false;
    // The user chose to leave a restore the server reads to the server: the
    // program ends once the server has taken the request, not before.
    bool leaveOnceTaken_ = false;
    int endingSignal_ = 0;
};

} // namespace rozpakuj
