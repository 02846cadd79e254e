/*
 * Runs the crash reporter. For each caught exception it takes a snapshot on the throwing thread,
 * queues the handling behind earlier ones by ticket, and carries it out on the UI thread. A
 * handling picks a filter, takes a screenshot and starts the report's completion on the
 * CompletionWorker. It then shows a small box, nothing, or a full dialog through a CrashSession,
 * and leave() waits for a running send, writes the report, and continues, restarts or exits. Each
 * side effect goes through Effects, whose empty members are filled from coreEffects() at
 * construction.
 */
#include "crashreport/CrashReporter.h"

#include "collect/CommandLine.h"
#include "core/Exception.h"
#include "core/ProcessEnd.h"
#include "core/ProgramIdentity.h"
#include "core/UiThread.h"
#include "crashreport/CompletionWorker.h"
#include "crashreport/CrashFilter.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "crashreport/CrashReporterInstall.h"
#include "crashreport/CrashSession.h"
#include "crashreport/ExecutableSelfTest.h"
#include "crashreport/Log.h"
#include "crashreport/MessageLineBreaks.h"
#include "storage/WorkingFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace rozpakuj::errorreport {

namespace {

// The arguments the process was started with, Qt's own options included (the
// application object takes those out of its list).
QStringList ownArguments() {
    // When this file can be opened, its full argument list is used. Otherwise the application's
    // own list is used, which lacks Qt's options. The program word is dropped in both cases.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (file.open(QIODevice::ReadOnly))
        return commandLineWords(file.readAll()).mid(1);
    return QCoreApplication::arguments().mid(1);
}

} // namespace

CrashReporter::Effects CrashReporter::coreEffects() {
    Effects effects;
    // The default runs the task directly on the calling thread.
    effects.onUiThread = [](const std::function<void()>& task) { task(); };
    effects.exit = &endProcess;
    effects.startInstance = [](const QString& program, const QStringList& arguments,
                               const QString& folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    return effects;
}

CrashReporter::CrashReporter(CrashReporterSettings settings, Effects effects, Setup setup)
    : settings_(std::move(settings)), effects_(std::move(effects)), setup_(std::move(setup)),
      worker_(std::make_unique<CompletionWorker>()) {
    const Effects core = coreEffects();
    if (!effects_.onUiThread)
        effects_.onUiThread = core.onUiThread;
    if (!effects_.exit)
        effects_.exit = core.exit;
    if (!effects_.startInstance)
        effects_.startInstance = core.startInstance;
    // Empty setup values are filled in here, so later code always has a file name, program and
    // arguments. The sender takes the reporter's folder and name unless its own setup gives them.
    if (setup_.appFileName.isEmpty())
        setup_.appFileName = ProgramIdentity::running().fileName();
    if (setup_.program.isEmpty())
        setup_.program = QCoreApplication::applicationFilePath();
    if (setup_.arguments.isEmpty())
        setup_.arguments = ownArguments();
    if (setup_.sender.executableFolder.isEmpty())
        setup_.sender.executableFolder = setup_.executableFolder;
    if (setup_.sender.appFileName.isEmpty())
        setup_.sender.appFileName = setup_.appFileName;
    // Built after the fill-ins above, so the sender sees the completed setup.
    sender_ = std::make_unique<CrashReportSender>(settings_, effects_.sendUi, setup_.sender);
}

// The sender waits for a running send; the worker finishes its job in hand.
CrashReporter::~CrashReporter() = default;

std::unique_ptr<CrashReporter> CrashReporter::install(Effects effects, Setup setup) {
    auto settings = CrashReporterInstall::settings();
    // Without settings, no reporter is made at all.
    if (!settings)
        return nullptr;
    auto reporter =
        std::make_unique<CrashReporter>(std::move(*settings), std::move(effects), std::move(setup));
    // The executable check runs on its own thread from install onward; finishSelfTest() collects
    // the result.
    if (reporter->settings_.CheckFileCrc)
        reporter->selfTest_ =
            std::async(std::launch::async, [] { return ExecutableSelfTest::passes(); });
    return reporter;
}

bool CrashReporter::finishSelfTest() {
    // get() may be called only once; it leaves the future invalid, so later calls return true
    // without asking again.
    if (!selfTest_.valid())
        return true;
    if (selfTest_.get())
        return true;
    if (effects_.bitFaultBox)
        effects_.bitFaultBox(expand(settings_.BitFaultMsg));
    effects_.exit(0);
    return false;
}

const QThread& CrashReporter::completionThread() const {
    return *worker_;
}

bool CrashReporter::checkExecutable(const QString& path) {
    if (ExecutableSelfTest::passes(path))
        return true;
    if (effects_.bitFaultBox)
        effects_.bitFaultBox(expand(settings_.BitFaultMsg));
    effects_.exit(0);
    return false;
}

QString CrashReporter::expand(const QString& text) const {
    return expandProgramName(text, setup_.appFileName);
}

CrashDialogRecord CrashReporter::dialogRecord(const QString& exceptionMessage,
                                              bool canContinue) const {
    const auto& s = settings_;
    CrashDialogRecord record;
    record.title = expand(s.TitleBar);
    record.text = expand(s.ExceptMsg);
    record.exceptionMessage = exceptionMessage;
    record.canContinue = canContinue;
    record.buttons = {
        {CrashButton::Send, s.SendBtnVis, expand(s.SendBtnTxt)},
        {CrashButton::Save, s.SaveBtnVis, {}},
        {CrashButton::Print, s.PrintBtnVis, {}},
        {CrashButton::ShowReport, s.ShowBtnVis, expand(s.ShowBtnTxt)},
        {CrashButton::Continue, s.ContinueBtnVis, expand(s.ContinueBtnTxt)},
        {CrashButton::Restart, s.RestartBtnVis, expand(s.RestartBtnTxt)},
        {CrashButton::Close, s.CloseBtnVis, expand(s.CloseBtnTxt)},
    };
    record.focusedButton = int(s.FocusedBtn);
    record.smallBoxOkCaption = expand(s.OkBtnTxt);
    if (const auto assistant = s.assistant(s.SendAssis)) {
        record.assistantTitle = expand(assistant->title);
        record.assistantPages = assistant->pages;
    }
    if (s.PlWaitBox) {
        record.pleaseWaitTitle = expand(s.PlWaitTitle);
        record.pleaseWaitText = expand(s.PlWaitText);
    }
    return record;
}

// Waits for this exception's turn and hands the turn on when done.
class CrashReporter::Turn {
public:
    explicit Turn(CrashReporter& owner) : owner_(owner) {
        std::unique_lock lock(owner_.turnMutex_);
        // Tickets follow arrival order, and serving_ advances by one as each Turn ends. For
        // example, with serving_ at 3 and tickets 3 and 4 taken, the holder of 4 waits until the
        // Turn for 3 is destroyed.
        ticket_ = owner_.nextTicket_++;
        if (isUiThread()) {
            // The thread being served may need this one to show its dialog.
            while (owner_.serving_ != ticket_) {
                // Unlocking while events are pumped lets the served thread take the lock to
                // advance serving_; each wait_for pause lasts at most 5 ms before events are
                // pumped again.
                lock.unlock();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                lock.lock();
                owner_.turnChanged_.wait_for(lock, std::chrono::milliseconds(5),
                                             [&] { return owner_.serving_ == ticket_; });
            }
        } else {
            owner_.turnChanged_.wait(lock, [&] { return owner_.serving_ == ticket_; });
        }
    }
    ~Turn() {
        {
            std::lock_guard lock(owner_.turnMutex_);
            ++owner_.serving_;
        }
        // notify_all, because every waiter checks its own ticket and only one of them is next.
        owner_.turnChanged_.notify_all();
    }
    Q_DISABLE_COPY_MOVE(Turn)

private:
    CrashReporter& owner_;
    quint64 ticket_ = 0;
};

quint64 CrashReporter::arrivals() const {
    std::lock_guard lock(turnMutex_);
    return nextTicket_;
}

bool CrashReporter::handle(const std::exception_ptr& exception, bool canContinue) {
    // The pending self-test is finished first; it may end the process before any report is made.
    effects_.onUiThread([this] { finishSelfTest(); });
    if (isAbort(exception)) {
        if (!canContinue)
            effects_.exit(1);
        return true;
    }
    // The throw hook's records and the other threads' stacks belong to this
    // moment and this thread.
    const CrashReportBuilder builder(settings_);
    // Taken before any waiting, since snapshot() must run on the catching thread.
    const ReportSnapshot snapshot = builder.snapshot(exception);
    bool nested = false;
    {
        std::lock_guard lock(turnMutex_);
        // An event dispatched behind our own dialog threw: waiting for the
        // dialog below on this same stack would never end, so it goes on top.
        nested = isUiThread() && nestedOnUiThread_ > 0;
    }
    // A nested handling bypasses the Turn entirely and takes no ticket.
    if (nested) {
        handleOnUiThread(snapshot, canContinue, true);
        return true;
    }
    const Turn turn(*this);
    // snapshot is captured by reference, so onUiThread must finish the task before it returns; the
    // default calls it directly.
    effects_.onUiThread([&] { handleOnUiThread(snapshot, canContinue, true); });
    return true;
}

void CrashReporter::handleSnapshot(const ReportSnapshot& snapshot, bool canContinue,
                                   LateSnapshotPart rest) {
    // Queued like any other handling, but passed with ownProcess false, so this report is never
    // offered to the fatal-signal handler.
    const Turn turn(*this);
    handleOnUiThread(snapshot, canContinue, false, std::move(rest));
}

void CrashReporter::handleOnUiThread(const ReportSnapshot& snapshot, bool canContinue,
                                     bool ownProcess, LateSnapshotPart rest) {
    // How deep this handling is nested, read where it was counted: another
    // thread reads and writes the count under the same lock.
    struct Depth {
        CrashReporter& r;
        int level = 0;
        explicit Depth(CrashReporter& owner) : r(owner) {
            std::lock_guard lock(r.turnMutex_);
            // Level 1 is the outermost handling on this stack; higher levels are handlings started
            // from within an open dialog.
            level = ++r.nestedOnUiThread_;
        }
        ~Depth() {
            std::lock_guard lock(r.turnMutex_);
            --r.nestedOnUiThread_;
        }
    } depth(*this);

    const CrashFilter filter = CrashFilter::choose(settings_, snapshot.record.classChain);
    // The previous exception's files are no longer needed by anyone.
    if (depth.level == 1) {
        last_.reset();
        WorkingFolder::removeLeftovers();
    }
    QImage screenshot;
    if (!filter.noScreenshot && settings_.ScrShotDepth > 0 && effects_.screenshot)
        screenshot = effects_.screenshot();
    auto report = std::make_shared<CrashHandling>(filter, screenshot);
    const CrashReportBuilder builder(settings_);
    // With a late part the thread list is not read yet, so the caller's expectation is used until
    // the worker reports. This is read before rest.read is moved away on the next line.
    const bool otherThreadsListed =
        rest.read ? rest.otherThreadsExpected : !snapshot.otherThreads.empty();
    // Completion starts before any box is shown, so the report grows while the user reads.
    builder.completeOn(*worker_, snapshot, report, std::move(rest.read));
    const QString message = snapshot.record.message;

    switch (filter.show()) {
    // When the caller can continue, the small box and the silent case return without leave(), so
    // this report is neither written nor sent.
    case CrashFilter::Show::SmallBox:
        if (effects_.smallBox)
            effects_.smallBox(QFileInfo(setup_.appFileName).completeBaseName(),
                              breakMessageLines(message), expand(settings_.OkBtnTxt));
        if (!canContinue)
            leave(*report, CrashDialogChoice::Close);
        return;
    case CrashFilter::Show::Nothing:
        if (!canContinue)
            leave(*report, CrashDialogChoice::Close);
        return;
    default:
        break;
    }
    auto session = std::make_unique<CrashSession>(
        report, dialogRecord(message, canContinue), builder.options(), otherThreadsListed,
        [this](std::shared_ptr<CrashHandling> r) { sender_->send(std::move(r)); });
    CrashDialogChoice choice = canContinue ? CrashDialogChoice::Continue : CrashDialogChoice::Close;
    // Only the reporter's own process offers the report, and only when AutoSave is on.
    if (ownProcess && settings_.AutoSave)
        report->offerWhileShown();
    if (effects_.fullDialog) {
        // Saving and restoring shown_ makes a nested dialog the one writeShownReport() writes, and
        // the outer dialog is current again once the nested one closes.
        CrashSession* const outer = shown_;
        shown_ = session.get();
        choice = effects_.fullDialog(*session);
        shown_ = outer;
    }
    // Continue is not possible for this exception, so it is turned into Close.
    if (!canContinue && choice == CrashDialogChoice::Continue)
        choice = CrashDialogChoice::Close;
    // last_ takes ownership before leave(), so the session, and the report leave() works on, live
    // until the next top-level handling.
    CrashSession* kept = session.get();
    last_ = std::move(session);
    leave(kept->report(), choice);
}

bool CrashReporter::writeShownReport() {
    if (shown_ == nullptr)
        return false;
    shown_->keepTypedEntries();
    // A new writer each time; since a report goes in only once, the later write in leave() returns
    // true without writing again.
    return CrashReportWriter(settings_, setup_.executableFolder).write(shown_->report());
}

void CrashReporter::leave(CrashHandling& report, CrashDialogChoice choice) {
    // Before the process ends, a send still running decides whether the
    // report was sent; its boxes are served meanwhile. Continuing does not wait.
    if (choice != CrashDialogChoice::Continue)
        sender_->wait();
    // Otherwise the write below would block on the completing report with nothing on screen; there
    // is no box once the report has been sent.
    if (report.state() == CrashReportState::Completing && settings_.PlWaitBox &&
        settings_.AutoSave && !report.isSent() && effects_.waitForReport)
        effects_.waitForReport(report, expand(settings_.PlWaitTitle), expand(settings_.PlWaitText));
    ReportFile::Failure failure;
    // The box appears only when a write was attempted and failed. Refusals by the settings, or a
    // missing report, leave places empty and show nothing.
    if (!CrashReportWriter(settings_, setup_.executableFolder).write(report, &failure) &&
        !failure.places.isEmpty() && effects_.storeFailedBox)
        effects_.storeFailedBox(expand(settings_.TitleBar), storeFailureText(settings_, failure));
    // The offer is withdrawn only after the write, so a fatal signal during the write still finds
    // the report.
    report.stopOffering();
    if (choice == CrashDialogChoice::Continue)
        return;
    // A failed restart is only logged; the process still exits.
    if (choice == CrashDialogChoice::Restart &&
        !effects_.startInstance(setup_.program, setup_.arguments, QDir::currentPath()))
        qCDebug(crashreportLog) << "no new instance of" << setup_.program << "could be started";
    // Restart and Close end the process with different codes, 2 and 1.
    effects_.exit(choice == CrashDialogChoice::Restart ? 2 : 1);
}

} // namespace rozpakuj::errorreport
