// Work off the calling thread, waited for with the event loop alive, its
// exceptions carried back.
#include "core/Exception.h"
#include "core/WorkerThread.h"

#include <QtTest>

#include <atomic>

using namespace rozpakuj;

namespace {

class Marked : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(Marked, Exception)
public:
    explicit Marked(const Marked** self) : Exception(QStringLiteral("marked")) { *self = this; }
};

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
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        std::atomic<int> ticksSeenByWorker{0};
        runOnWorkerAndWait([&] {
            QThread::msleep(300);
            ticksSeenByWorker = 1;
        });
        QVERIFY2(ticks > 3, "the calling thread did not process timers while waiting");
        QCOMPARE(ticksSeenByWorker.load(), 1);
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
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        WorkerThread worker([] { QThread::msleep(300); });
        QVERIFY(worker.isRunning());
        worker.wait();
        QVERIFY(!worker.isRunning());
        QVERIFY2(ticks > 3, "the calling thread did not process timers while waiting");
        QVERIFY(!worker.failure());
    }

    void aWorkerThatEndedIsNotWaitedFor() {
        WorkerThread worker([] { throw std::out_of_range("x"); });
        QTRY_VERIFY(!worker.isRunning());
        worker.wait();
        QVERIFY(worker.failure());
    }

    void quickWorkDoesNotHang() {
        for (int i = 0; i < 200; ++i)
            runOnWorkerAndWait([] {});
        for (int i = 0; i < 200; ++i)
            WorkerThread([] {}).wait();
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"
