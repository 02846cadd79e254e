#pragma once

#include "crashreport/CrashDialogRecord.h"
#include "crashreport/CrashReportSender.h"
#include "report/ReportBuilder.h"
#include "settings/CrashReporterSettings.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace rozpakuj::errorreport {

class CompletionWorker;
class CrashHandling;
class CrashSession;

// What a snapshot taken from outside may leave for later, so that the dialog
// need not wait for it: the stopped process's stacks, read on the completion
// worker before the report is built.
struct LateSnapshotPart {
    std::function<void(ReportSnapshot&)> read;
    // Whether the pane is to name other threads until they are read.
    bool otherThreadsExpected = false;
};

// Handling an exception, stage by stage (what each stage may do):
//  1. handle(), on the thread where the exception was caught: drops a silent
//     abort, takes the quick snapshot (the record, other threads' raw stacks)
//     while the exception is at hand, then waits for its turn; exceptions are
//     handled one at a time in arrival order. A user-interface thread keeps
//     dispatching events while it waits.
//  2. The rest runs on the user-interface thread (Qt shows windows nowhere
//     else): filter, screenshot before anything is shown, the report handed
//     to the completion worker, then the box or dialog.
//  3. The completion worker (CompletionWorker) symbolises and gathers the
//     slow parts; it touches no window.
//  4. Leaving the dialog: the report written once unless sent (a report that
//     no file took is told in a box: it is lost), a running send
//     waited for before a restart or close, then the process ends at once.
class CrashReporter {
public:
    // What the reporter does to the outside world; the widgets come from the
    // user-interface library, tests put stand-ins in.
    struct Effects {
        // The whole desktop across monitors; called on the user-interface thread.
        std::function<QImage()> screenshot;
        // The checksum self-test's error box (text: BitFaultMsg, expanded).
        std::function<void(const QString& text)> bitFaultBox;
        // The small box of show configuration 3.
        std::function<void(const QString& title, const QString& text, const QString& okCaption)>
            smallBox;
        // The box for a report that could be stored nowhere (text: StoreFailMsg with the
        // places tried), shown after the dialog was left.
        std::function<void(const QString& title, const QString& text)> storeFailedBox;
        // The full dialog with its assistant; returns how it was left.
        std::function<CrashDialogChoice(CrashSession&)> fullDialog;
        // Waits for a report still being completed (the please-wait box).
        std::function<void(CrashHandling&, const QString& title, const QString& text)>
            waitForReport;
        CrashSendUi sendUi;
        // Runs a task on the user-interface thread and returns when it is done.
        std::function<void(const std::function<void()>&)> onUiThread;
        // Ends the process at once, without shut-down code.
        std::function<void(int exitCode)> exit;
        // Starts a new instance; false when it could not be started.
        std::function<bool(const QString& program, const QStringList& arguments,
                           const QString& folder)>
            startInstance;
    };
    // The parts that need no widgets: direct calls, _Exit, a detached process.
    [[nodiscard]] static Effects coreEffects();

    struct Setup {
        QString executableFolder; // where the report file lies; default: the executable's
        QString appFileName;      // replaces "%appname%"; default: the executable's file name
        QString program;          // what a restart starts; default: this executable
        QStringList arguments;    // its arguments; default: this process's own
        CrashReportSender::Setup sender;
    };

    CrashReporter(CrashReporterSettings settings, Effects effects, Setup setup = {});
    ~CrashReporter();
    Q_DISABLE_COPY_MOVE(CrashReporter)

    // Start-up installation from the compiled-in block: null when the block is
    // missing, invalid or switched off (and then nothing else happens).
    // Otherwise runs the checksum self-test, which ends the process with exit
    // code 0 after its box when the executable was changed.
    [[nodiscard]] static std::unique_ptr<CrashReporter> install(Effects effects, Setup setup = {});
    // The self-test alone; false after its box (and `exit`, when that returns).
    bool checkExecutable(const QString& path = QString());
    // The self-test that install() started on a thread of its own, so that
    // reading the file overlaps the program's start-up: waits for its verdict
    // and, on a mismatch, shows the box and ends the process. Call on the
    // user-interface thread before the program shows anything; handle() calls
    // it too.
    bool finishSelfTest();

    // Takes an exception. `canContinue` false: the process ends here, whatever
    // the user does. True when taken (always: a silent abort is taken by
    // being dropped).
    bool handle(const std::exception_ptr& exception, bool canContinue);

    // Takes what was captured elsewhere: the crash helper's snapshot of a
    // crashed process, read from outside, and what it still lacks. Runs on
    // the calling thread, which must be the user-interface thread.
    void handleSnapshot(const ReportSnapshot& snapshot, bool canContinue,
                        LateSnapshotPart rest = {});

    [[nodiscard]] const CrashReporterSettings& settings() const { return settings_; }
    // The record of the dialog for `exception`, as shown before the report is ready.
    [[nodiscard]] CrashDialogRecord dialogRecord(const QString& exceptionMessage,
                                                 bool canContinue) const;
    // The session of the last handled exception (kept until the next one:
    // a mail program may still read its attachments).
    [[nodiscard]] CrashSession* lastSession() const { return last_.get(); }
    // The session whose full dialog is open now; null when none is.
    [[nodiscard]] CrashSession* shownSession() const { return shown_; }
    // Writes the shown session's report as leaving its dialog would, with
    // what was typed into the assistant so far; false when nothing was written.
    bool writeShownReport();
    // The thread that completes reports.
    [[nodiscard]] const QThread& completionThread() const;
    // Exceptions that have arrived so far, handled or waiting for their turn.
    [[nodiscard]] quint64 arrivals() const;

private:
    class Turn;
    // `ownProcess`: the exception is this process's, whose fatal signals
    // must not lose the report of its open dialog.
    void handleOnUiThread(const ReportSnapshot& snapshot, bool canContinue, bool ownProcess,
                          LateSnapshotPart rest = {});
    void leave(CrashHandling& report, CrashDialogChoice choice);
    [[nodiscard]] QString expand(const QString& text) const;

    CrashReporterSettings settings_;
    Effects effects_;
    Setup setup_;
    std::unique_ptr<CrashReportSender> sender_;
    std::unique_ptr<CompletionWorker> worker_;
    std::unique_ptr<CrashSession> last_;
    CrashSession* shown_ = nullptr;
    std::future<bool> selfTest_;

    mutable std::mutex turnMutex_;
    std::condition_variable turnChanged_;
    quint64 nextTicket_ = 0;
    quint64 serving_ = 0;
    int nestedOnUiThread_ = 0;
};

} // namespace rozpakuj::errorreport
