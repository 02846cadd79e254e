/*
 * Holds one crash's screenshot, screenshot choice, assistant entries and its report, all guarded
 * by one mutex so the user interface and background threads can share it. The report is kept as a
 * shared future. startCompleting fills it on its own thread, setCompleting takes a future from
 * elsewhere, and setReport stores a finished report. state() checks that future without blocking.
 * currentReport() waits for it and adds the assistant entries. The working folder is created
 * lazily on the first request.
 */
#include "CrashReport.h"

#include "CrashReportBuilder.h"
#include "ReportText.h"

#include "Exception.h"

#include <chrono>

namespace rozpakuj::errorreport {

CrashReport::CrashReport(CrashFilter filter, QImage screenshot)
    : filter_(std::move(filter)), screenshot_(std::move(screenshot)) {}

// A report still being completed is waited for by the future's own end.
CrashReport::~CrashReport() = default;

QImage CrashReport::screenshot() const {
    std::lock_guard lock(mutex_);
    return screenshot_;
}

void CrashReport::setScreenshot(const QImage& image) {
    std::lock_guard lock(mutex_);
    screenshot_ = image;
}

bool CrashReport::attachScreenshot() const {
    std::lock_guard lock(mutex_);
    return attachScreenshot_;
}

void CrashReport::setAttachScreenshot(bool attach) {
    std::lock_guard lock(mutex_);
    attachScreenshot_ = attach;
}

AssistantEntries CrashReport::assistantEntries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void CrashReport::setAssistantEntries(const AssistantEntries& entries) {
    std::lock_guard lock(mutex_);
    entries_ = entries;
}

// std::launch::async gives the completing function its own thread. Every exception is turned into
// a one-field "report" note, so get() on this future never throws.
void CrashReport::startCompleting(std::function<Report()> complete) {
    auto future = std::async(std::launch::async, [complete = std::move(complete)] {
        // A report with a note beats no report at all.
        try {
            return complete();
        } catch (const std::exception& e) {
            return Report{
                {{QStringLiteral("report"),
                  QStringLiteral("could not be completed: %1").arg(QString::fromUtf8(e.what()))}},
                {}};
        } catch (...) {
            return Report{{{QStringLiteral("report"), QStringLiteral("could not be completed")}},
                          {}};
        }
    });
    // Until this assignment, state() still sees the previous future, or NotBuilt if there was
    // none.
    std::lock_guard lock(mutex_);
    report_ = future.share();
}

void CrashReport::setCompleting(std::shared_future<Report> report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

void CrashReport::setReport(Report report) {
    // Wrapping the finished report in a ready future makes state() answer Complete at once and
    // keeps currentReport() from blocking.
    std::promise<Report> ready;
    ready.set_value(std::move(report));
    std::lock_guard lock(mutex_);
    report_ = ready.get_future().share();
}

CrashReportState CrashReport::state() const {
    std::lock_guard lock(mutex_);
    if (!report_.valid())
        return CrashReportState::NotBuilt;
    return report_.wait_for(std::chrono::seconds(0)) == std::future_status::ready
               ? CrashReportState::Complete
               : CrashReportState::Completing;
}

std::optional<Report> CrashReport::currentReport() const {
    // Both values are copied under the lock and get() runs after it is released. A caller waiting
    // for a report still being completed therefore does not block the setters or state().
    std::shared_future<Report> report;
    AssistantEntries entries;
    {
        std::lock_guard lock(mutex_);
        report = report_;
        entries = entries_;
    }
    if (!report.valid())
        return std::nullopt;
    return CrashReportBuilder::withAssistantEntries(report.get(), entries);
}

std::optional<QString> CrashReport::currentText() const {
    const auto report = currentReport();
    if (!report)
        return std::nullopt;
    return ReportText::render(*report);
}

const WorkingFolder* CrashReport::workingFolder() {
    std::lock_guard lock(mutex_);
    // Created on the first call only. If creation throws rozpakuj::Exception the result is
    // nullptr, folder_ stays empty, and the next call tries again.
    if (!folder_) {
        try {
            folder_ = std::make_unique<WorkingFolder>();
        } catch (const rozpakuj::Exception&) {
            return nullptr;
        }
    }
    return folder_.get();
}

} // namespace rozpakuj::errorreport
