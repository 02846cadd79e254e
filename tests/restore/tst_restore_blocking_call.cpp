// Blocking work off the calling thread, with its exceptions carried back.
#include "BlockingCall.h"
#include "core/Exception.h"

#include <QtTest>

#include <atomic>

using namespace rozpakuj;

namespace {

// Checks that BlockingCall::run executes its callable on a thread other than the caller's, keeps
// the caller's event loop running while it waits, and brings exceptions back to the caller
// unchanged, whether they derive from rozpakuj's Exception or are standard ones. Marked writes its
// own address through the pointer it is given, so a test can tell the caught object apart from a
// copy.
class Marked : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(Marked, Exception)
public:
    explicit Marked(const Marked** self) : Exception(QStringLiteral("marked")) { *self = this; }
};

} // namespace

class TestRestoreBlockingCall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsOffTheCallingThread() {
        QThread* worker = nullptr;
        BlockingCall::run([&] { worker = QThread::currentThread(); });
        QVERIFY(worker != nullptr);
        QVERIFY(worker != QThread::currentThread());
    }

    void callerKeepsProcessingEvents() {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(10);
        std::atomic<int> ticksSeenByWorker{0};
        BlockingCall::run([&] {
            QThread::msleep(300);
            ticksSeenByWorker = 1;
        });
        // A 10 ms timer over a 300 ms wait fires about 30 times if the caller keeps processing
        // events, so more than 3 ticks rules out a caller that simply blocked.
        QVERIFY2(ticks > 3, "the calling thread did not process timers while waiting");
        QCOMPARE(ticksSeenByWorker.load(), 1);
    }

    void exceptionComesBackUnchanged() {
        const Marked* thrown = nullptr;
        try {
            BlockingCall::run([&] { throw Marked(&thrown); });
            QFAIL("no exception");
        } catch (const Marked& caught) {
            // The same address shows that the caught object is the one thrown on the worker, not a
            // copy and not a different type.
            QCOMPARE(&caught, thrown);
            QCOMPARE(caught.message(), QStringLiteral("marked"));
        }
    }

    void foreignExceptionsToo() {
        QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                                 BlockingCall::run([] { throw std::out_of_range("x"); }));
    }

    void quickWorkDoesNotHang() {
        for (int i = 0; i < 200; ++i)
            BlockingCall::run([] {});
    }
};

QTEST_GUILESS_MAIN(TestRestoreBlockingCall)
#include "tst_restore_blocking_call.moc"
