// Work off the calling thread, waited for with the event loop alive, its
// exceptions carried back.
#include "core/Exception.h"
#include "core/WorkerThread.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

using namespace rozpakuj;

namespace {

class Marked : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(Marked, Exception)
public:
    explicit Marked(const Marked** self) : Exception(QStringLiteral("marked")) { *self = this; }
};

// The worker's half of a proof that the calling thread handles events while
// it waits: the worker blocks until a timer of the calling thread has fired.
// Bounded, so a caller that never handles events fails instead of hanging.
constexpr auto EventProofBound = std::chrono::seconds(30);

// Ends the process with a message when `work` has not returned within `bound`:
// a wait that never ends fails on its own, long before CTest's timeout.
template <typename Work> void withinBound(std::chrono::seconds bound, const char* what, Work work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, bound, [&] { return finished; }))
            qFatal("%s did not end within %lld s", what, static_cast<long long>(bound.count()));
    });
    work();
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
}

} // namespace

class TestWorkerThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsOffTheCallingThread() {
        QThread* worker = nullptr;
        runOnWorkerAndWait([&] { worker = QThread::currentThread(); });
        QVERIFY(worker != nullptr);
        QVERIFY(worker != QThread::currentThread());
    }

    void callerKeepsProcessingEvents() {
        std::binary_semaphore ticked(0);
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ticked.release(); });
        timer.start(10);
        bool sawTick = false;
        runOnWorkerAndWait([&] { sawTick = ticked.try_acquire_for(EventProofBound); });
        QVERIFY2(sawTick, "the calling thread did not process timers while waiting");
    }

    void exceptionComesBackUnchanged() {
        const Marked* thrown = nullptr;
        try {
            runOnWorkerAndWait([&] { throw Marked(&thrown); });
            QFAIL("no exception");
        } catch (const Marked& caught) {
            QCOMPARE(&caught, thrown);
            QCOMPARE(caught.message(), QStringLiteral("marked"));
        }
    }

    void foreignExceptionsToo() {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                                 runOnWorkerAndWait([] { throw std::out_of_range("x"); }));
    }

    // The crash report sender's way: the worker runs already when the wait begins.
    void waitingForARunningWorkerKeepsProcessingEvents() {
        std::binary_semaphore ticked(0);
        std::atomic<bool> sawTick = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ticked.release(); });
        timer.start(10);
        WorkerThread worker([&] { sawTick = ticked.try_acquire_for(EventProofBound); });
        QVERIFY(worker.isRunning());
        worker.wait();
        QVERIFY(!worker.isRunning());
        QVERIFY2(sawTick, "the calling thread did not process timers while waiting");
        QVERIFY(!worker.failure());
    }

    void aWorkerThatEndedIsNotWaitedFor() {
        WorkerThread worker([] { throw std::out_of_range("x"); });
        QTRY_VERIFY(!worker.isRunning());
        worker.wait();
        QVERIFY(worker.failure());
    }

    void quickWorkDoesNotHang() {
        withinBound(std::chrono::seconds(60), "200 quick waits of each kind", [] {
            for (int i = 0; i < 200; ++i)
                runOnWorkerAndWait([] {});
            for (int i = 0; i < 200; ++i)
                WorkerThread([] {}).wait();
        });
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"
