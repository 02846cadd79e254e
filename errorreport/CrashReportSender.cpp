/*
 * Sends a crash report by mail along one or two routes. sendNow tries route 1 when MailViaMapi is
 * set: the attachments are written into the crash's working folder and the compose function gets
 * them. It tries route 2 when MailViaMailto is set: the rendered report goes into a mailto URL. If
 * neither route succeeds it shows the failure box. send() runs sendNow either directly or on one
 * background thread that reports through a promise. wait() joins that thread, pumping events when
 * called on the GUI thread, and the destructor calls wait(). The Setup can replace both mail
 * routes and the application name used to expand the settings texts.
 */
#include "CrashReportSender.h"

#include "MailtoUrl.h"
#include "PaletteImage.h"
#include "ReportFile.h"
#include "ReportFileContent.h"
#include "ReportText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <chrono>

namespace rozpakuj::errorreport {

namespace {

// An attachment name from the settings is a file name only: it must not lead
// out of the working folder.
QString attachmentPath(const WorkingFolder& folder, const QString& name) {
    // QFileInfo::fileName keeps only the last path component, so "../x/report.txt" becomes
    // "report.txt". A name of "", "." or ".." gives an empty path, which callers treat as a
    // failure.
    const QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return {};
    return folder.filePath(fileName);
}

bool writeFile(const QString& path, const QByteArray& content) {
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves no partial
    // file. The size check catches a write that stored fewer bytes.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

bool onGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no thread counts as the GUI thread, and wait() then joins
    // without pumping events.
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Hides the progress box however the send ends.
class ProgressShown {
public:
    ProgressShown(const CrashSendUi& ui, const QString& title, const QString& stage) : ui_(ui) {
        if (ui_.showProgress)
            ui_.showProgress(title, stage);
    }
    // hidden_ makes hide() run hideProgress at most once, so an explicit hide() followed by the
    // destructor does not hide twice.
    ~ProgressShown() { hide(); }
    Q_DISABLE_COPY_MOVE(ProgressShown)
    void hide() {
        if (!hidden_ && ui_.hideProgress)
            ui_.hideProgress();
        hidden_ = true;
    }

private:
    const CrashSendUi& ui_;
    bool hidden_ = false;
};

} // namespace

CrashReportSender::CrashReportSender(CrashReporterSettings settings, CrashSendUi ui, Setup setup)
    : settings_(std::move(settings)), ui_(std::move(ui)), setup_(std::move(setup)) {}

CrashReportSender::CrashReportSender(CrashReporterSettings settings, CrashSendUi ui)
    : CrashReportSender(std::move(settings), std::move(ui), Setup{}) {}

CrashReportSender::~CrashReportSender() {
    // Joins a running background send before the members it reads are destroyed.
    wait();
}

QString CrashReportSender::expand(const QString& text) const {
    // The settings texts are expanded with the configured application file name, or with the
    // executable's own name when none is set.
    return CrashReporterSettings::expand(text, setup_.appFileName.isEmpty()
                                                   ? CrashReporterSettings::executableFileName()
                                                   : setup_.appFileName);
}

MailMessage CrashReportSender::message() const {
    return {.recipient = settings_.MailAddr,
            .subject = expand(settings_.MailSubj),
            .body = expand(settings_.MailBody),
            .attachments = {}};
}

QString CrashReportSender::mailtoUrl(const Report& report) const {
    return MailtoUrl::build(settings_.MailAddr, expand(settings_.MailSubj),
                            ReportText::render(report), expand(settings_.MailtoCutMsg));
}

CrashReportSender::Attachments CrashReportSender::prepareAttachments(CrashReport& crash,
                                                                     const Report& report) const {
    Attachments result;
    const WorkingFolder* folder = crash.workingFolder();
    // Without a working folder, complete stays false and sendNow skips route 1.
    if (folder == nullptr)
        return result;
    result.complete = true;
    if (settings_.AttachBugRep) {
        QByteArray content;
        // With AttachBugRepFile and a usable report file, the attachment holds the report file's
        // content combined with this report. Otherwise it holds the rendered report text followed
        // by the separator.
        const auto file = settings_.AttachBugRepFile
                              ? ReportFile::fromSettings(settings_, setup_.executableFolder)
                              : std::nullopt;
        if (file) {
            // Records whether a report file is on disk now; only then may it be deleted after a
            // confirmed delivery.
            result.carriesReportFile = QFile::exists(file->path());
            content = file->contentWith(report);
        } else {
            content =
                ReportText::render(report).toUtf8() + ReportFileContent::Separator.toByteArray();
        }
        const QString path = attachmentPath(*folder, settings_.BugRepSendAs);
        // An unusable name or a failed write marks the attachments incomplete, which turns route 1
        // off for this send.
        if (!path.isEmpty() && writeFile(path, content))
            result.paths << path;
        else
            result.complete = false;
    }
    const QImage screenshot = crash.screenshot();
    // A ScrShotDepth of 0 turns screenshots off. The user must also have chosen to attach one, and
    // the image must not be null.
    if (settings_.ScrShotDepth > 0 && crash.attachScreenshot() && !screenshot.isNull()) {
        // A screenshot that cannot be stored is left out; the report matters more.
        const QString path = attachmentPath(*folder, settings_.ScrShotSendAs);
        if (!path.isEmpty() && PaletteImage::savePng(screenshot, path))
            result.paths << path;
    }
    return result;
}

CrashSendOutcome CrashReportSender::sendNow(CrashReport& crash) const {
    const std::optional<Report> report = crash.currentReport();
    if (!report)
        return {CrashSendResult::NoReport, 0};

    const MailHandOff handOff(setup_.mailWaitMs);
    // Functions injected through Setup replace the MailHandOff routes. The default lambdas capture
    // handOff by reference, which lives until sendNow returns.
    const auto compose = setup_.compose ? setup_.compose : [&](const MailMessage& m) {
        return handOff.composeWithAttachments(m);
    };
    const auto openMailto = setup_.openMailto ? setup_.openMailto : [&](const QString& url) {
        return handOff.openMailto(url);
    };
    // Stays 0 when no route ran, otherwise 1 or 2 for the last route tried; it is also returned
    // with Failed.
    int route = 0;
    if (settings_.MailViaMapi) {
        MailMessage mail = message();
        ProgressShown progress(ui_, expand(settings_.SendBoxTitle), expand(settings_.PrepAttMsg));
        const Attachments attachments = prepareAttachments(crash, *report);
        // Hidden before the mail program opens, so the progress box does not stay over the compose
        // window.
        progress.hide();
        // Without its report attachment the mail would say nothing: route 2 carries the text.
        if (attachments.complete) {
            route = 1;
            mail.attachments = attachments.paths;
            const MailResult result = compose(mail);
            // Abandoned means the user declined, so route 2 is not tried. A Failed result from
            // route 1 falls through to route 2.
            if (result == MailResult::Abandoned)
                return {CrashSendResult::Abandoned, 1};
            if (result == MailResult::Delivered) {
                crash.markSent();
                // The report file is removed only after a confirmed delivery, only if it existed
                // when the attachments were made, and only if the settings ask for it.
                if (attachments.carriesReportFile && settings_.DelBugRepFile) {
                    if (const auto file =
                            ReportFile::fromSettings(settings_, setup_.executableFolder))
                        file->remove();
                }
                return {CrashSendResult::Sent, 1};
            }
            // Handed over only: the compose window may still be discarded, so
            // the report stays unsent and the report file stays whole.
            if (result == MailResult::Sent)
                return {CrashSendResult::Sent, 1};
        }
    }
    if (settings_.MailViaMailto) {
        route = 2;
        // The mailto link carries the rendered report; MailtoUrl shortens it and adds the expanded
        // cut message.
        const MailResult result = openMailto(mailtoUrl(*report));
        if (result == MailResult::Delivered)
            crash.markSent();
        if (result == MailResult::Sent || result == MailResult::Delivered)
            return {CrashSendResult::Sent, 2};
    }
    // Reached when both routes failed or were switched off, including when route 1 was skipped for
    // incomplete attachments and mailto is off.
    if (ui_.showFailure)
        ui_.showFailure(expand(settings_.TitleBar), expand(settings_.SendFailMsg));
    return {CrashSendResult::Failed, route};
}

void CrashReportSender::send(std::shared_ptr<CrashReport> report) {
    // Any earlier background send is joined first, so there is never more than one sending thread.
    wait();
    if (!report)
        return;
    if (!settings_.SendInBackgr) {
        // A foreground outcome is kept in last_, which wait() returns when no thread exists.
        last_ = sendNow(*report);
        return;
    }
    std::promise<CrashSendOutcome> outcome;
    running_ = outcome.get_future();
    // The lambda's copy of the shared_ptr keeps the report alive. It also captures this, and the
    // destructor's wait() keeps the sender alive until the thread ends.
    thread_ =
        std::thread([this, report = std::move(report), outcome = std::move(outcome)]() mutable {
            outcome.set_value(sendNow(*report));
        });
}

bool CrashReportSender::isRunning() const {
    // False before any background send, and after wait() has consumed the future.
    return running_.valid() &&
           running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

CrashSendOutcome CrashReportSender::wait() {
    if (!thread_.joinable())
        return last_;
    if (onGuiThread()) {
        // The send may be waiting for a box on this thread.
        while (running_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // After join(), get() consumes the future and the thread is no longer joinable, so later calls
    // return last_ directly.
    thread_.join();
    last_ = running_.get();
    return last_;
}

} // namespace rozpakuj::errorreport
