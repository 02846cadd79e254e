#include "crashreport/CrashReportSender.h"

#include "crashreport/Log.h"

#include "core/Exception.h"
#include "core/ProgramIdentity.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "mail/MailAttachment.h"
#include "mail/MailtoUrl.h"
#include "report/ReportText.h"
#include "storage/ReportFile.h"
#include "storage/ReportFileContent.h"

#include <QCoreApplication>
#include <QFile>

#include <iterator>

namespace rozpakuj::errorreport {

namespace {

// Hides the progress box however the send ends.
class ProgressShown {
public:
    ProgressShown(const CrashSendUi& ui, const QString& title, const QString& stage) : ui_(ui) {
        if (ui_.showProgress)
            ui_.showProgress(title, stage);
    }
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
    wait();
}

QString CrashReportSender::expand(const QString& text) const {
    return expandProgramName(text, setup_.appFileName.isEmpty()
                                       ? ProgramIdentity::running().fileName()
                                       : setup_.appFileName);
}

MailMessage CrashReportSender::message() const {
    return {.recipient = settings_.MailAddr,
            .subject = expand(settings_.MailSubj),
            .body = expand(settings_.MailBody),
            .attachments = {}};
}

namespace {

// When a report is too long for a link, what support can best do without goes first: the
// lists of the machine, then the other threads, then the exception's own sections from the
// end. The header and the user's own words (sections of no known title) are always kept.
int dropOrderOf(const QString& title, const ReportSectionTitles& titles) {
    const QString* const order[] = {&titles.processes,    &titles.hardware,      &titles.modules,
                                    &titles.otherThreads, &titles.disassembling, &titles.stackDump,
                                    &titles.cpuRegisters, &titles.callStack};
    for (int i = 0; i < int(std::size(order)); ++i)
        if (title == *order[i])
            return i + 1;
    return 0;
}

} // namespace

QString CrashReportSender::mailtoUrl(const Report& report) const {
    const ReportSectionTitles titles = CrashReportBuilder::optionsFrom(settings_, {}).titles;
    const QStringList pieces = ReportText::renderPieces(report);
    QList<MailtoUrl::Part> parts{{.text = pieces.value(0), .dropOrder = 0}};
    for (qsizetype i = 1; i < pieces.size(); ++i)
        parts.append(
            {.text = pieces[i], .dropOrder = dropOrderOf(report.sections[i - 1].title, titles)});
    return MailtoUrl::buildDroppingParts(settings_.MailAddr, expand(settings_.MailSubj), parts,
                                         expand(settings_.MailtoCutMsg));
}

CrashReportSender::Attachments CrashReportSender::prepareAttachments(CrashHandling& crash,
                                                                     const Report& report) const {
    Attachments result;
    const WorkingFolder* folder = crash.workingFolder();
    if (folder == nullptr)
        return result;
    result.complete = true;
    if (settings_.AttachBugRep) {
        QByteArray content;
        const auto file = settings_.AttachBugRepFile
                              ? reportFileFor(settings_, setup_.executableFolder)
                              : std::nullopt;
        if (file) {
            ReportFile::MailCopy copy = file->mailCopy(report);
            result.carriesReportFile = !copy.fromFile.isEmpty();
            result.fromReportFile = std::move(copy.fromFile);
            content = std::move(copy.content);
        } else {
            content =
                ReportText::render(report).toUtf8() + ReportFileContent::Separator.toByteArray();
        }
        if (const QString path =
                MailAttachment::writeFile(*folder, settings_.BugRepSendAs, content);
            !path.isEmpty())
            result.paths << path;
        else
            result.complete = false;
    }
    const QImage screenshot = crash.screenshot();
    if (settings_.ScrShotDepth > 0 && crash.attachScreenshot() && !screenshot.isNull()) {
        // A screenshot that cannot be stored is left out; the report matters more.
        if (const QString path = MailAttachment::writePng(
                *folder, settings_.ScrShotSendAs, screenshot, MailAttachment::PngColours::Palette);
            !path.isEmpty())
            result.paths << path;
    }
    return result;
}

CrashSendOutcome CrashReportSender::sendNow(CrashHandling& crash) const {
    const std::optional<Report> report = crash.currentReport();
    if (!report)
        return {CrashSendResult::NoReport, MailRoute::None};

    const MailHandOff handOff(setup_.mailWaitMs);
    const MailRoutes routes =
        handOff.routes({.compose = setup_.compose, .openMailto = setup_.openMailto});

    std::optional<MailMessage> composed;
    Attachments attachments;
    if (settings_.MailViaMapi) {
        ProgressShown progress(ui_, expand(settings_.SendBoxTitle), expand(settings_.PrepAttMsg));
        attachments = prepareAttachments(crash, *report);
        progress.hide();
        // Without its report attachment the mail would say nothing: the link carries the text.
        if (attachments.complete) {
            composed = message();
            composed->attachments = attachments.paths;
        }
    }
    const MailOutcome outcome = sendInRouteOrder(
        routes, composed, settings_.MailViaMailto ? mailtoUrl(*report) : QString());
    switch (outcome.result) {
    case MailResult::Abandoned:
        return {CrashSendResult::Abandoned, outcome.route};
    case MailResult::Delivered:
        crash.markSent();
        // The report file's content went out with the mail.
        if (outcome.route == MailRoute::Compose && attachments.carriesReportFile &&
            settings_.DelBugRepFile) {
            if (const auto file = reportFileFor(settings_, setup_.executableFolder))
                file->removeSent(attachments.fromReportFile); // what was attached, no more
        }
        return {CrashSendResult::Sent, outcome.route};
    case MailResult::Sent:
        // Handed over only: the compose window may still be discarded, so the
        // report stays unsent and the report file stays whole.
        return {CrashSendResult::Sent, outcome.route};
    case MailResult::Failed:
        break;
    }
    if (ui_.showFailure)
        ui_.showFailure(expand(settings_.TitleBar), expand(settings_.SendFailMsg));
    return {CrashSendResult::Failed, outcome.route};
}

void CrashReportSender::send(std::shared_ptr<CrashHandling> report) {
    wait();
    if (!report)
        return;
    if (!settings_.SendInBackgr) {
        last_ = sendNow(*report);
        return;
    }
    worker_ = std::make_unique<WorkerThread>(
        [this, report = std::move(report)] { running_ = sendNow(*report); });
}

bool CrashReportSender::isRunning() const {
    return worker_ && worker_->isRunning();
}

CrashSendOutcome CrashReportSender::wait() {
    if (!worker_)
        return last_;
    // On the GUI thread the send may be waiting for a box there: the waiter
    // keeps handling events, all but the user's input.
    worker_->wait();
    last_ =
        worker_->failure() ? CrashSendOutcome{CrashSendResult::Failed, MailRoute::None} : running_;
    worker_.reset();
    return last_;
}

} // namespace rozpakuj::errorreport
