/*
 * Runs report-completion jobs one at a time on a dedicated thread. complete() wraps a Completion
 * into a job that forwards each partial report to a weakly held CrashHandling, gives the job's
 * shared future to setCompleting, and queues it through submit(). run() takes jobs off the queue
 * under mutex_, runs the packaged task, then its done callback. mutex_ and wake_ serve two
 * purposes: the constructor's wait for the thread name to be set, and the job queue with its stop
 * flag.
 */
#include "crashreport/CompletionWorker.h"

#include "crashreport/CrashHandling.h"
#include "crashreport/Log.h"

#include <pthread.h>

namespace rozpakuj::errorreport {

namespace {

Report noteOnly(const QString& why) {
    // The note is appended straight after "could not be completed", so callers pass ": reason" or
    // an empty string; an exception saying "bad" gives "could not be completed: bad".
    return Report{{{QStringLiteral("report"), QStringLiteral("could not be completed") + why}}, {}};
}

} // namespace

CompletionWorker::CompletionWorker() {
    setObjectName(QString::fromLatin1(ObjectName));
    start();
    // Named before anyone can list it in a report.
    std::unique_lock lock(mutex_);
    // The predicate covers a notify that comes before this wait starts, since run() may set named_
    // as soon as start() returns.
    wake_.wait(lock, [this] { return named_; });
}

CompletionWorker::~CompletionWorker() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so run()'s wait predicate sees it; run() checks it before taking a
        // job, so queued jobs are dropped while the one in hand finishes before wait() returns.
        stopping_ = true;
    }
    wake_.notify_all();
    wait();
}

void CompletionWorker::complete(const std::shared_ptr<CrashHandling>& handling,
                                Completion complete) {
    // Held weakly so a queued or running job does not keep a dropped handling alive.
    const std::weak_ptr<CrashHandling> weak = handling;
    handling->setCompleting(submit(
        [weak, complete = std::move(complete)] {
            return complete([weak](const Report& soFar) {
                if (const auto h = weak.lock())
                    h->setPartialReport(soFar);
            });
        },
        [weak] {
            // done runs after the task has stored its result, so the future is ready when the
            // listener hears of the end.
            if (const auto h = weak.lock())
                h->notifyProgress();
        }));
}

std::shared_future<Report> CompletionWorker::submit(std::function<Report()> complete,
                                                    std::function<void()> done) {
    // Every exception is caught inside the task, so the future always holds a Report and get()
    // never rethrows.
    std::packaged_task<Report()> job([complete = std::move(complete)] {
        // A report with a note beats no report at all.
        try {
            return complete();
        } catch (const std::exception& e) {
            qCDebug(crashreportLog) << "report not completed:" << e.what();
            return noteOnly(QStringLiteral(": ") + QString::fromUtf8(e.what()));
        } catch (...) {
            qCDebug(crashreportLog) << "report not completed: unknown exception";
            return noteOnly(QString());
        }
    });
    auto future = job.get_future().share();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(job), std::move(done)});
    }
    wake_.notify_one();
    return future;
}

void CompletionWorker::run() {
    // Qt names the kernel thread after the object name, cut to 15 characters.
    pthread_setname_np(pthread_self(), KernelName);
    {
        std::lock_guard lock(mutex_);
        named_ = true;
    }
    wake_.notify_all();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // stopping_ wins over queued jobs: once set, the loop returns even if jobs_ is not
            // empty.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run outside the lock so submit() can queue more jobs meanwhile.
        job.task();
        if (job.done)
            job.done();
    }
}

} // namespace rozpakuj::errorreport
