#include "crashreport/CrashSession.h"

#include "report/ReportText.h"
#include "storage/WorkingFolder.h"

namespace rozpakuj::errorreport {

CrashSession::CrashSession(std::shared_ptr<CrashHandling> report, CrashDialogRecord base,
                           ReportOptions options, bool otherThreadsListed,
                           std::function<void(std::shared_ptr<CrashHandling>)> send)
    : report_(std::move(report)), base_(std::move(base)), options_(std::move(options)),
      otherThreadsListed_(otherThreadsListed), send_(std::move(send)) {}

CrashDialogRecord CrashSession::record() const {
    CrashDialogRecord record = base_;
    // The completing side tells it once a crashed process's threads are read.
    const bool otherThreadsListed = report_->otherThreadsListed().value_or(otherThreadsListed_);
    switch (report_->state()) {
    case CrashReportState::NotBuilt:
        record.hasReport = false;
        record.tabs.clear();
        break;
    case CrashReportState::Completing:
        record.hasReport = true;
        if (const auto soFar = report_->partialReport())
            record.tabs = CrashDialogRecord::partialTabs(*soFar, options_, otherThreadsListed);
        else
            record.tabs = CrashDialogRecord::pendingTabs(options_, otherThreadsListed);
        break;
    case CrashReportState::Complete:
        if (const auto report = report_->currentReport()) {
            record.hasReport = true;
            record.reportComplete = true;
            record.tabs = CrashDialogRecord::tabsFor(*report, options_);
            record.reportText = ReportText::render(*report);
        }
        break;
    }
    return record;
}

bool CrashSession::reportCompleting() const {
    return report_->state() == CrashReportState::Completing;
}

QString CrashSession::workingFolderPath() {
    const WorkingFolder* folder = report_->workingFolder();
    return folder ? folder->path() : QString();
}

void CrashSession::finishAssistant(const AssistantResult& result) {
    finished_ = true;
    report_->setAssistantEntries(result.entries);
    if (!result.screenshot.isNull())
        report_->setScreenshot(result.screenshot);
    report_->setAttachScreenshot(result.attachScreenshot);
    if (send_)
        send_(report_);
}

void CrashSession::keepTypedEntries() {
    if (finished_)
        return;
    report_->setAssistantEntries({.contactName = assistant_.name.trimmed(),
                                  .contactEmail = assistant_.email.trimmed(),
                                  .details = assistant_.details.trimmed()});
}

} // namespace rozpakuj::errorreport
