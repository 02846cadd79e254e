#pragma once

#include "report/Report.h"
#include "report/ReportBuilder.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace rozpakuj::errorreport {

class CrashHandling;

// The crash reporter's own thread, started at installation, that completes
// reports (symbols, lists, disassembly) one after another while the dialog is
// already up. Its Qt object name is the reporter's thread name; the kernel
// keeps 15 characters of a name, so it goes there as "CrashReporter", the
// name the report's thread lists show.
class CompletionWorker : public QThread {
    Q_OBJECT
public:
    static constexpr auto ObjectName = "CrashReporter - HandleExceptionThread";
    static constexpr auto KernelName = "CrashReporter";

    CompletionWorker();
    // Finishes the job in hand, drops queued ones.
    ~CompletionWorker() override;
    Q_DISABLE_COPY_MOVE(CompletionWorker)

    // Completes a report, telling each part as it is ready.
    using Completion = std::function<Report(const ReportBuilder::Progress& tell)>;

    // Queues the completion of `handling`'s report: it is Completing from now
    // until `complete` returns, and the handling's listener hears of each part
    // told and of the end. The job holds `handling` weakly: a handling the
    // reporter dropped meanwhile is told nothing. A job that throws gives a
    // report with a note.
    void complete(const std::shared_ptr<CrashHandling>& handling, Completion complete);

protected:
    void run() override;

private:
    // `done` runs on this thread once the future is ready.
    [[nodiscard]] std::shared_future<Report> submit(std::function<Report()> complete,
                                                    std::function<void()> done);

    std::mutex mutex_;
    std::condition_variable wake_;
    struct Job {
        std::packaged_task<Report()> task;
        std::function<void()> done;
    };
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool named_ = false;
};

} // namespace rozpakuj::errorreport
