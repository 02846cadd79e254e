#pragma once

#include "core/WorkerThread.h"
#include "crashreport/CrashHandling.h"
#include "mail/MailHandOff.h"
#include "report/Report.h"
#include "settings/CrashReporterSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace rozpakuj::errorreport {

enum class CrashSendResult {
    Sent,      // handed to the mail program; marked sent only when the route confirmed it left
    Abandoned, // the user gave up in the mail program: nothing more was tried or shown
    Failed,    // every route failed; the failure box was shown
    NoReport,  // there was no report to send
};

struct CrashSendOutcome {
    CrashSendResult result = CrashSendResult::NoReport;
    MailRoute route = MailRoute::None; // the route that gave the result
};

// The boxes a send shows, called on the sending thread; each must take itself
// to the GUI thread (CrashSendBoxes::widgets() does). An empty function shows
// nothing.
struct CrashSendUi {
    std::function<void(const QString& title, const QString& stage)> showProgress;
    std::function<void()> hideProgress;
    std::function<void(const QString& title, const QString& message)> showFailure;
};

// "Send the report": mails a complete crash report through the user's mail
// program. Route 1 is the compose window with the attachments (the report
// file with this report added, the screenshot as a palette PNG); route 2,
// when route 1 failed, a "mailto" link whose body is the report itself.
// Only a route that confirms the mail left (none of the desktop's can: the
// compose window may be discarded) marks the report sent; after such a send
// through route 1, what the attachment took from the report file is taken out
// of it (reports written since stay). A mere hand-off leaves the report
// unsent and the report file whole.
//
// With `SendInBackgr` each send runs on a thread of its own. Its boxes are
// shown on the GUI thread by blocking calls into it, so a GUI thread that
// waits for a send must do so through wait(), which keeps handling events
// (all but the user's input); blocking it any other way until the send ends
// would deadlock.
class CrashReportSender {
public:
    struct Setup {
        QString executableFolder; // where a report file named without a folder lies
        QString appFileName;      // replaces "%appname%"; default: the executable's file name
        int mailWaitMs = MailHandOff::DefaultWaitMs;
        // The two routes; empty: those of MailHandOff.
        std::function<MailResult(const MailMessage&)> compose;
        std::function<MailResult(const QString& mailtoUrl)> openMailto;
    };

    CrashReportSender(CrashReporterSettings settings, CrashSendUi ui, Setup setup);
    CrashReportSender(CrashReporterSettings settings, CrashSendUi ui);
    // Waits for a send still running.
    ~CrashReportSender();
    Q_DISABLE_COPY_MOVE(CrashReportSender)

    // Sends `report` (waiting for it to be complete). With `SendInBackgr`
    // returns at once; a previous send still running is waited for first.
    void send(std::shared_ptr<CrashHandling> report);
    [[nodiscard]] bool isRunning() const;
    // Waits for the latest send to end and gives its outcome (NoReport when
    // nothing was sent yet).
    CrashSendOutcome wait();

    // The whole send, on the calling thread.
    [[nodiscard]] CrashSendOutcome sendNow(CrashHandling& report) const;

    // The mail as it goes out through route 1, without the attachments.
    [[nodiscard]] MailMessage message() const;
    // The "mailto" link of route 2 for `report`.
    [[nodiscard]] QString mailtoUrl(const Report& report) const;

private:
    struct Attachments {
        QStringList paths;
        bool carriesReportFile = false; // the report file's content went in
        QByteArray fromReportFile;      // that content, as it was taken
        bool complete = false;          // everything that should go could be made
    };
    [[nodiscard]] Attachments prepareAttachments(CrashHandling& crash, const Report& report) const;
    [[nodiscard]] QString expand(const QString& text) const;

    CrashReporterSettings settings_;
    CrashSendUi ui_;
    Setup setup_;
    std::unique_ptr<WorkerThread> worker_;
    CrashSendOutcome running_; // written by the worker, read after it ended
    CrashSendOutcome last_;
};

} // namespace rozpakuj::errorreport
