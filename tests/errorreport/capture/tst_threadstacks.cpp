/*
 * ThreadStacks::capture() collects a stack for each thread of the process by sending it a request
 * signal, and these tests check it together with CallStackText::threadText, which prints one
 * thread. ParkedThread starts a named thread, and its constructor returns only once that thread
 * waits in parkThread(), so a later capture finds it in a known frame. A thread can block the
 * request signal; capture then gives up after its timeout and lists that thread as not answered.
 * unblockSignal() later lets the pending request through, to check that the late answer spoils
 * neither the process nor the next capture. Capture results are matched to threads by kernel
 * thread id.
 */
#include "capture/ThreadStacks.h"
#include "collect/CallStackText.h"
#include "collect/Symbolizer.h"

#include <QTest>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace rozpakuj::errorreport;

namespace {

// A thread that names itself, optionally blocks the stack request signal,
// then waits in parkThread() until released.
class ParkedThread {
public:
    // Waits for parked_, so tid_ and the signal mask are set before any capture runs.
    ParkedThread(const char* name, bool blockSignal) : name_(name), blockSignal_(blockSignal) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return parked_; });
    }
    // release() must come before join(), or the thread would never leave parkThread().
    ~ParkedThread() {
        release();
        thread_.join();
    }
    Q_DISABLE_COPY_MOVE(ParkedThread)

    void unblockSignal() {
        std::lock_guard lock(mutex_);
        unblock_ = true;
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Kernel thread id, 0 until run() stores it.
    [[nodiscard]] long tid() const { return tid_; }

private:
    void run() {
        pthread_setname_np(pthread_self(), name_);
        tid_ = gettid();
        // Blocked before parking, so any capture taken after the constructor returns finds the
        // signal blocked on this thread.
        if (blockSignal_) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, ThreadStacks::signalNumber());
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
        }
        parkThread();
    }

    // noinline keeps this frame and its name in the captured stack, which the tests look for.
    [[gnu::noinline]] void parkThread() {
        std::unique_lock lock(mutex_);
        parked_ = true;
        changed_.notify_all();
        while (!released_) {
            // Wakes on release or on an unblock request; the unblock is handled once and its flag
            // cleared, then waiting goes on until released_.
            changed_.wait(lock, [this] { return released_ || unblock_; });
            if (unblock_) {
                unblock_ = false;
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, ThreadStacks::signalNumber());
                pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // a pending request arrives now
            }
        }
    }

    const char* name_;
    bool blockSignal_;
    std::atomic<long> tid_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    // These three flags are guarded by mutex_ and announced through changed_.
    bool parked_ = false;
    bool released_ = false;
    bool unblock_ = false;
    std::thread thread_;
};

// Linear search by tid; gives nullptr when the thread is absent from the capture.
const ThreadStack* find(const std::vector<ThreadStack>& threads, long tid) {
    for (const ThreadStack& t : threads)
        if (t.tid == tid)
            return &t;
    return nullptr;
}

QString symbolised(const ThreadStack& thread) {
    return CallStackText::threadText(thread, Symbolizer::shared(), {});
}

} // namespace

class TestThreadStacks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Two parked threads and the test thread itself must each be listed as answered, the parked
    // ones showing parkThread() and only the caller marked current.
    void everyThreadIsListedWithNameAndStack() {
        ParkedThread first("collect-first", false);
        ParkedThread second("collect-second", false);
        const auto threads = ThreadStacks::capture();

        for (const ParkedThread* parked : {&first, &second}) {
            const ThreadStack* stack = find(threads, parked->tid());
            QVERIFY(stack != nullptr);
            QVERIFY(!stack->current);
            QVERIFY(stack->answered);
            const QString text = symbolised(*stack);
            QVERIFY2(text.contains(QStringLiteral("ParkedThread::parkThread()")), qPrintable(text));
            // The handler's own frames are not part of the stack.
            QVERIFY2(!text.contains(QStringLiteral("onStackRequest")), qPrintable(text));
        }
        // The header line gives the tid, the quoted name and a colon; the main thread, whose tid
        // equals the pid, is also marked "(main thread)".
        QVERIFY(symbolised(*find(threads, first.tid()))
                    .startsWith(QStringLiteral("thread %1 \"collect-first\":\n").arg(first.tid())));
        // The kernel keeps 15 characters of a thread name.
        QVERIFY(symbolised(*find(threads, getpid()))
                    .startsWith(QStringLiteral("thread %1 \"tst_threadstack\" (main thread):\n")
                                    .arg(getpid())));
        QCOMPARE(find(threads, first.tid())->name, QStringLiteral("collect-first"));
        QCOMPARE(find(threads, second.tid())->name, QStringLiteral("collect-second"));

        // The capturing thread's own stack is included, with current set, and shows this test
        // function.
        const ThreadStack* self = find(threads, gettid());
        QVERIFY(self != nullptr);
        QVERIFY(self->current);
        QVERIFY(self->answered);
        QVERIFY2(symbolised(*self).contains(QStringLiteral("everyThreadIsListedWithNameAndStack")),
                 qPrintable(symbolised(*self)));
    }

    // A thread that blocks the signal cannot answer: it is listed without a
    // stack, and its answer, arriving after the capture has given up, neither
    // harms the process nor spoils the next capture.
    void silentThreadIsListedAndItsLateAnswerIgnored() {
        ParkedThread talker("collect-talker", false);
        ParkedThread silent("collect-silent", true);
        // A 200 ms timeout bounds how long capture waits for the silent thread.
        const auto threads = ThreadStacks::capture(std::chrono::milliseconds(200));
        const ThreadStack* quiet = find(threads, silent.tid());
        QVERIFY(quiet != nullptr);
        QCOMPARE(quiet->name, QStringLiteral("collect-silent"));
        QVERIFY(!quiet->answered);
        QVERIFY(quiet->frames.empty());
        // Everything after the header line is the fixed no-answer note instead of frames.
        QCOMPARE(symbolised(*quiet).section(u'\n', 1),
                 QStringLiteral("(the thread did not answer; its stack is unknown)"));
        QVERIFY(find(threads, talker.tid())->answered);

        silent.unblockSignal(); // the pending request is handled now, too late
        // A fresh capture must get answers from both threads, and a real stack from the thread
        // that was silent.
        const auto again = ThreadStacks::capture();
        QVERIFY(find(again, silent.tid())->answered);
        QVERIFY(find(again, talker.tid())->answered);
        QVERIFY(symbolised(*find(again, silent.tid()))
                    .contains(QStringLiteral("ParkedThread::parkThread()")));
    }

    void repeatedCapturesStayConsistent() {
        ParkedThread a("collect-a", false);
        ParkedThread b("collect-b", false);
        // Two hundred captures in a row must each get an answer from both threads.
        for (int round = 0; round < 200; ++round) {
            const auto threads = ThreadStacks::capture();
            QVERIFY(find(threads, a.tid()) && find(threads, a.tid())->answered);
            QVERIFY(find(threads, b.tid()) && find(threads, b.tid())->answered);
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadStacks)
#include "tst_threadstacks.moc"
