/*
 * Holds one crash's shared state between the dialog, the completion worker and the report offered
 * to FatalSignals. mutex_ guards the report future, the partial report, the entries, the
 * screenshot, the flags and revision_. offerMutex_ keeps offer refreshes one at a time, and
 * listenerMutex_ guards the listener. Each change that affects the report bumps revision_. The
 * offer is the complete report once it is ready, else the partial report with the assistant
 * entries; it is withdrawn once the report is sent or written.
 */
#include "crashreport/CrashHandling.h"

#include "crashreport/Log.h"

#include "capture/FatalSignals.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/ReportBytes.h"
#include "report/ReportText.h"

#include "core/Exception.h"

#include <chrono>

namespace rozpakuj::errorreport {

CrashHandling::CrashHandling(CrashFilter filter, QImage screenshot)
    : filter_(std::move(filter)), screenshot_(std::move(screenshot)) {}

CrashHandling::~CrashHandling() {
    // Under offerMutex_, so the destructor's withdrawal cannot interleave with a refreshOffer().
    std::lock_guard lock(offerMutex_);
    if (offering_)
        FatalSignals::withdrawReport(this);
}

void CrashHandling::markSent() {
    sent_ = true;
    // refreshOffer() sees the flag and withdraws the offer.
    refreshOffer();
}

void CrashHandling::markWritten() {
    written_ = true;
    refreshOffer();
}

void CrashHandling::offerWhileShown() {
    {
        std::lock_guard lock(offerMutex_);
        offering_ = true;
    }
    // offerMutex_ is released first because refreshOffer() takes it too.
    refreshOffer();
}

void CrashHandling::stopOffering() {
    std::lock_guard lock(offerMutex_);
    if (offering_)
        FatalSignals::withdrawReport(this);
    offering_ = false;
}

void CrashHandling::refreshOffer() {
    // One at a time, so that a late part cannot bring back a written report.
    std::lock_guard lock(offerMutex_);
    if (!offering_)
        return;
    // Neither flag is ever reset, so once sent or written the report stays withdrawn.
    if (sent_ || written_) {
        FatalSignals::withdrawReport(this);
        return;
    }
    std::optional<Report> report;
    // state() and the getters take mutex_ while offerMutex_ is held. Callers must therefore never
    // call refreshOffer() while holding mutex_.
    if (state() == CrashReportState::Complete)
        report = currentReport();
    else if (auto soFar = partialReport())
        report = CrashReportBuilder::withAssistantEntries(*std::move(soFar), assistantEntries());
    if (report)
        FatalSignals::offerReport(this, ReportBytes::of(*report));
}

QImage CrashHandling::screenshot() const {
    std::lock_guard lock(mutex_);
    return screenshot_;
}

void CrashHandling::setScreenshot(const QImage& image) {
    std::lock_guard lock(mutex_);
    screenshot_ = image;
}

bool CrashHandling::attachScreenshot() const {
    std::lock_guard lock(mutex_);
    return attachScreenshot_;
}

void CrashHandling::setAttachScreenshot(bool attach) {
    std::lock_guard lock(mutex_);
    attachScreenshot_ = attach;
}

AssistantEntries CrashHandling::assistantEntries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void CrashHandling::setAssistantEntries(const AssistantEntries& entries) {
    {
        std::lock_guard lock(mutex_);
        entries_ = entries;
        ++revision_;
    }
    // Called after mutex_ is released; refreshOffer() locks it again through the getters, and
    // mutex_ is not recursive.
    refreshOffer();
}

void CrashHandling::setCompleting(std::shared_future<Report> report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
    ++revision_;
}

void CrashHandling::setReport(Report report) {
    // A ready report is wrapped in a future so state() reports Complete at once, and
    // currentReport() treats built and completed reports alike.
    std::promise<Report> ready;
    ready.set_value(std::move(report));
    std::lock_guard lock(mutex_);
    report_ = ready.get_future().share();
    ++revision_;
}

CrashReportState CrashHandling::state() const {
    std::lock_guard lock(mutex_);
    if (!report_.valid())
        return CrashReportState::NotBuilt;
    // A zero wait polls the future without blocking.
    return report_.wait_for(std::chrono::seconds(0)) == std::future_status::ready
               ? CrashReportState::Complete
               : CrashReportState::Completing;
}

std::optional<Report> CrashHandling::partialReport() const {
    std::lock_guard lock(mutex_);
    return partial_;
}

void CrashHandling::setPartialReport(Report soFar) {
    {
        std::lock_guard lock(mutex_);
        partial_ = std::move(soFar);
        ++revision_;
    }
    notifyProgress();
}

void CrashHandling::setProgressListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void CrashHandling::notifyProgress() {
    refreshOffer();
    std::lock_guard lock(listenerMutex_);
    // The listener runs under listenerMutex_, so setProgressListener() waits until a running call
    // returns.
    if (listener_)
        listener_();
}

quint64 CrashHandling::revision() const {
    std::lock_guard lock(mutex_);
    return revision_;
}

std::optional<bool> CrashHandling::otherThreadsListed() const {
    std::lock_guard lock(mutex_);
    return otherThreadsListed_;
}

void CrashHandling::setOtherThreadsListed(bool listed) {
    {
        std::lock_guard lock(mutex_);
        otherThreadsListed_ = listed;
        ++revision_;
    }
    notifyProgress();
}

std::optional<Report> CrashHandling::currentReport() const {
    std::shared_future<Report> report;
    AssistantEntries entries;
    {
        std::lock_guard lock(mutex_);
        report = report_;
        entries = entries_;
    }
    // NotBuilt gives nullopt. While Completing, get() blocks until the worker's job has finished.
    if (!report.valid())
        return std::nullopt;
    return CrashReportBuilder::withAssistantEntries(report.get(), entries);
}

std::optional<QString> CrashHandling::currentText() const {
    const auto report = currentReport();
    if (!report)
        return std::nullopt;
    return ReportText::render(*report);
}

const WorkingFolder* CrashHandling::workingFolder() {
    std::lock_guard lock(mutex_);
    // Created once, on first use. If creation throws, folder_ stays empty and nullptr is returned,
    // so the next call tries again.
    if (!folder_) {
        try {
            folder_ = std::make_unique<WorkingFolder>();
        } catch (const rozpakuj::Exception& e) {
            qCDebug(crashreportLog) << "no working folder:" << e.message();
            return nullptr;
        }
    }
    return folder_.get();
}

} // namespace rozpakuj::errorreport
