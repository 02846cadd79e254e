/*
 * Turns the shared handling of one exception into the record its dialog shows, and carries the
 * assistant's typed values back into that report. record() caches in the mutable `built_` and
 * rebuilds only when the report's state or revision has moved, so repeated polls are cheap. While
 * the report completes, tabs grow from the previous partial report instead of being laid out
 * again. finishAssistant() and keepTypedEntries() share `finished_`, so values typed later never
 * overwrite what a finished assistant gave.
 */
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
    // Read before the parts: a part that comes meanwhile is built next time.
    const quint64 revision = report_->revision();
    const CrashReportState state = report_->state();
    if (built_ && built_->state == state && built_->revision == revision)
        return built_->record;
    // The handling's own answer about other threads wins once it has one; until then the value
    // given at construction stands.
    const bool otherThreadsListed = report_->otherThreadsListed().value_or(otherThreadsListed_);
    // Only a report being completed grows part by part; anything else is
    // built again from the dialog's own part.
    if (!built_ || built_->state != state || state != CrashReportState::Completing ||
        built_->otherThreadsListed != otherThreadsListed)
        built_ = Built{.state = state,
                       .revision = revision,
                       .otherThreadsListed = otherThreadsListed,
                       .partial = std::nullopt,
                       .record = base_};
    Built& built = *built_;
    built.revision = revision;
    CrashDialogRecord& record = built.record;
    switch (state) {
    case CrashReportState::NotBuilt:
        record.hasReport = false;
        record.tabs.clear();
        break;
    case CrashReportState::Completing: {
        record.hasReport = true;
        // Nothing ready yet shows as an empty report would: every tab pending.
        Report soFar = report_->partialReport().value_or(Report{});
        // Growing needs the previous partial report to compare with. On the first pass, or when
        // growPartialTabs declines, the tabs are laid out afresh.
        if (!built.partial ||
            !CrashDialogRecord::growPartialTabs(record.tabs, *built.partial, soFar, options_))
            record.tabs = CrashDialogRecord::partialTabs(soFar, options_, otherThreadsListed);
        built.partial = std::move(soFar);
        break;
    }
    case CrashReportState::Complete:
        // A complete state with no current report leaves the report fields as the base record has
        // them, because the state change reset `built_` to `base_`.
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
    // After finishAssistant the report already holds the finished entries, so fields still in the
    // form must not replace them.
    if (finished_)
        return;
    report_->setAssistantEntries({.contactName = assistant_.name.trimmed(),
                                  .contactEmail = assistant_.email.trimmed(),
                                  .details = assistant_.details.trimmed()});
}

} // namespace rozpakuj::errorreport
