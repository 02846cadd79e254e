#include "core/WorkerThread.h"

#include "core/UiThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace rozpakuj {

namespace {

// A late safety net only: the thread's finished signal ends the wait at once,
// unless it was sent before the wait began listening.
constexpr int FinishedPollMs = 20;

} // namespace

WorkerThread::WorkerThread(std::function<void()> work) : work_(std::move(work)) {
    thread_.reset(QThread::create([this] {
        try {
            work_();
        } catch (...) {
            failure_ = std::current_exception();
        }
        done_ = true;
    }));
    thread_->start();
}

WorkerThread::~WorkerThread() {
    thread_->wait();
}

void WorkerThread::wait(QEventLoop::ProcessEventsFlags events) {
    if (!done_ && isUiThread()) {
        QEventLoop loop;
        // Queued, so the quit reaches the loop even when the thread ends
        // before exec() starts.
        QObject::connect(thread_.get(), &QThread::finished, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (done_)
                loop.quit();
        });
        poll.start(FinishedPollMs);
        if (!done_)
            loop.exec(events);
    }
    thread_->wait();
}

void runOnWorkerAndWait(const std::function<void()>& work, QEventLoop::ProcessEventsFlags events) {
    if (!QCoreApplication::instance()) {
        work();
        return;
    }
    WorkerThread worker(work);
    worker.wait(events);
    if (worker.failure())
        std::rethrow_exception(worker.failure());
}

} // namespace rozpakuj
