#pragma once

#include <QEventLoop>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QThread;

namespace rozpakuj {

// Work on a thread of its own that a window's thread can wait for without
// freezing. wait() on the application's thread runs a nested event loop that
// excludes user input: the windows keep repainting and calls queued into that
// thread (a box the work asks for) still run, but nothing can be clicked or
// typed until the work is done. On any other thread it is a plain wait.
class WorkerThread {
public:
    // Starts `work` at once.
    explicit WorkerThread(std::function<void()> work);
    // Waits for the work (a plain wait).
    ~WorkerThread();
    Q_DISABLE_COPY_MOVE(WorkerThread)

    // `events`: what the wait's loop delivers; AllEvents leaves keeping
    // input from the windows to the caller.
    void wait(QEventLoop::ProcessEventsFlags events = QEventLoop::ExcludeUserInputEvents);
    [[nodiscard]] bool isRunning() const { return !done_; }
    // What the work threw; null when it returned.
    [[nodiscard]] std::exception_ptr failure() const { return failure_; }

private:
    std::function<void()> work_;
    std::exception_ptr failure_;
    std::atomic<bool> done_{false};
    std::unique_ptr<QThread> thread_;
};

// Runs `work` on a worker thread and waits for it as WorkerThread::wait()
// does. An exception of the work is thrown again, the same object, on the
// calling thread. Without an application object there is no window to keep
// alive and `work` runs on the calling thread.
void runOnWorkerAndWait(const std::function<void()>& work,
                        QEventLoop::ProcessEventsFlags events = QEventLoop::ExcludeUserInputEvents);

} // namespace rozpakuj
