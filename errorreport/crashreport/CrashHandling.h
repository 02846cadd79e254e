#pragma once

#include "crashreport/CrashFilter.h"
#include "report/Report.h"
#include "storage/WorkingFolder.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace rozpakuj::errorreport {

// What the send assistant's pages added; an empty entry was not given.
struct AssistantEntries {
    QString contactName;
    QString contactEmail;
    QString details;
};

enum class CrashReportState {
    NotBuilt,   // no report (the filter forbids one, or building has not begun)
    Completing, // the slow parts are still being gathered on a worker thread
    Complete,
};

// The handling of one exception by the crash reporter: the filter that
// applies, the screenshot and whether it goes with the mail, the report and
// its marks "sent" and "written". Shared between the dialog's thread and the
// thread of a background send, so every member is safe to use from both.
class CrashHandling {
public:
    explicit CrashHandling(CrashFilter filter = {}, QImage screenshot = {});
    ~CrashHandling();
    Q_DISABLE_COPY_MOVE(CrashHandling)

    [[nodiscard]] const CrashFilter& filter() const { return filter_; }

    [[nodiscard]] QImage screenshot() const;
    // The screenshot edited by the user replaces the one taken.
    void setScreenshot(const QImage& image);
    [[nodiscard]] bool attachScreenshot() const;
    void setAttachScreenshot(bool attach);

    [[nodiscard]] AssistantEntries assistantEntries() const;
    void setAssistantEntries(const AssistantEntries& entries);

    // A report being completed elsewhere (the reporter's completion worker).
    void setCompleting(std::shared_future<Report> report);
    // A report that needs no more work.
    void setReport(Report report);
    [[nodiscard]] CrashReportState state() const;

    // The report as far as it is completed: the header at once, then each
    // section as its part is ready. nullopt before anything is ready.
    [[nodiscard]] std::optional<Report> partialReport() const;
    // From the completing thread: the report so far, and the listener told.
    void setPartialReport(Report soFar);
    // Called, on whichever thread the news comes from, when the report has
    // grown or become complete; an empty one stops the calls. After it
    // returns, the previous listener is no longer called.
    void setProgressListener(std::function<void()> listener);
    void notifyProgress();
    // Whether the report lists threads besides the failing one, once the
    // completing side has read them (a crashed process's threads are read
    // there); nullopt before. Setting it tells the listener.
    [[nodiscard]] std::optional<bool> otherThreadsListed() const;
    void setOtherThreadsListed(bool listed);
    // Counts the changes to what the dialog shows of the report (parts,
    // entries, the report itself), so that a reader can tell nothing changed.
    [[nodiscard]] quint64 revision() const;

    // The complete report with the assistant's entries; waits while it is
    // being completed. nullopt when no report was built.
    [[nodiscard]] std::optional<Report> currentReport() const;
    [[nodiscard]] std::optional<QString> currentText() const;

    [[nodiscard]] bool isSent() const { return sent_; }
    void markSent();
    [[nodiscard]] bool isWritten() const { return written_; }
    void markWritten();

    // While its dialog is open in this process, the report as far as it
    // goes, with the assistant's entries, is offered to the fatal-signal
    // handler until it is sent or written: a fatal signal meanwhile must not
    // lose it. Withdrawn when this object goes.
    void offerWhileShown();
    // The dialog was left: nothing more is offered.
    void stopOffering();

    // The reporter's private folder for this exception's temporary files
    // (attachments, the screenshot being edited), made on first use; null
    // when no private folder can be made. It is removed with this object, so
    // keep the object until the next exception's handling begins: a mail
    // program may read the attachments long after the hand-off.
    [[nodiscard]] const WorkingFolder* workingFolder();

private:
    void refreshOffer();

    const CrashFilter filter_;
    mutable std::mutex mutex_;
    QImage screenshot_;
    bool attachScreenshot_ = true;
    AssistantEntries entries_;
    std::shared_future<Report> report_;
    std::optional<Report> partial_;
    std::optional<bool> otherThreadsListed_;
    quint64 revision_ = 0;
    std::mutex listenerMutex_;
    std::function<void()> listener_;
    std::unique_ptr<WorkingFolder> folder_;
    std::atomic<bool> sent_{false};
    std::atomic<bool> written_{false};
    std::mutex offerMutex_;
    bool offering_ = false;
};

} // namespace rozpakuj::errorreport
