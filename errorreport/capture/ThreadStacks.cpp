#include "capture/ThreadStacks.h"

#include "capture/Log.h"

#include "capture/ThreadName.h"

#include <QDir>

#include <execinfo.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace rozpakuj::errorreport {

namespace {

// A slot's tag packs the round it belongs to and its state, so that a late
// answer from an earlier round can never claim a slot of the current one.
enum SlotState : unsigned { Waiting = 0, Filling = 1, Done = 2 };
constexpr unsigned makeTag(unsigned round, SlotState state) {
    return (round << 2) | state;
}

// Everything the handler touches is static, preallocated and never freed: the
// handler may run after capture() has given up on it.
struct Slot {
    std::atomic<unsigned> tag{makeTag(0, Done)};
    std::atomic<long> tid{0};
    int frameCount = 0;
    void* frames[ThreadStacks::MaxFrames + 2]; // +2: the handler and the signal trampoline
};

Slot stackSlots[ThreadStacks::MaxThreads];
std::atomic<int> slotCount{0};
std::atomic<unsigned> currentRound{0};
sem_t answers;

std::mutex captureMutex; // one capture at a time
bool handlerInstalled = false;

// Signal handler. Constraints it lives under:
// - async-signal safety: it calls only syscall(gettid), sem_post and
//   backtrace(). backtrace() is safe here because capture() has called it once
//   before any signal is sent (so the unwinder library is loaded and nothing
//   allocates), and the unwinder looks up frames without taking the loader's
//   lock (glibc's _dl_find_object);
// - no allocation, no locks, no Qt: it writes only into a preallocated slot
//   that it has claimed with one compare-and-swap, so no two writers meet;
// - fixed buffers: at most MaxFrames + 2 frames per thread;
// - it may run after the capture has timed out or in a later round: the round
//   number in the slot's tag keeps a late answer out of slots it does not own;
// - errno is preserved for the interrupted code.
void onStackRequest(int, siginfo_t*, void*) {
    const int savedErrno = errno;
    const long self = long(syscall(SYS_gettid));
    const unsigned round = currentRound.load(std::memory_order_acquire);
    const int count = slotCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        Slot& slot = stackSlots[i];
        unsigned expected = makeTag(round, Waiting);
        if (slot.tag.load(std::memory_order_acquire) != expected ||
            slot.tid.load(std::memory_order_relaxed) != self)
            continue;
        if (!slot.tag.compare_exchange_strong(expected, makeTag(round, Filling),
                                              std::memory_order_acq_rel))
            break;
        slot.frameCount = backtrace(slot.frames, ThreadStacks::MaxFrames + 2);
        slot.tag.store(makeTag(round, Done), std::memory_order_release);
        sem_post(&answers);
        break;
    }
    errno = savedErrno;
}

bool installHandler() {
    if (handlerInstalled)
        return true;
    std::array<void*, 2> warmUp{};
    (void)backtrace(warmUp.data(), int(warmUp.size())); // loads the unwinder outside the handler
    if (sem_init(&answers, 0, 0) != 0)
        return false;
    struct sigaction action {};
    action.sa_sigaction = onStackRequest;
    // SA_RESTART: an interrupted system call of the thread goes on as if
    // nothing happened. The handler stays installed for good: a real-time
    // signal arriving late without it would end the process.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(ThreadStacks::signalNumber(), &action, nullptr) != 0)
        return false;
    handlerInstalled = true;
    return true;
}

std::vector<long> threadIds() {
    std::vector<long> ids;
    const QStringList entries = QDir(QStringLiteral("/proc/self/task"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        bool ok = false;
        const long tid = entry.toLong(&ok);
        if (ok)
            ids.push_back(tid);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = now.tv_nsec + (timeout.count() % 1000) * 1000000LL;
    return timespec{now.tv_sec + time_t(timeout.count() / 1000) + time_t(ns / 1000000000LL),
                    long(ns % 1000000000LL)};
}

} // namespace

int ThreadStacks::signalNumber() {
    // Well above the ones the C library keeps for itself.
    return SIGRTMIN + 5;
}

std::vector<ThreadStack> ThreadStacks::capture(std::chrono::milliseconds timeout) {
    const std::lock_guard lock(captureMutex);
    const bool canSignal = installHandler();
    if (!canSignal)
        qCDebug(captureLog) << "other threads cannot be asked for their stacks";
    const long self = long(syscall(SYS_gettid));
    const pid_t pid = getpid();

    std::vector<ThreadStack> threads;
    for (const long tid : threadIds())
        threads.push_back(ThreadStack{.tid = tid,
                                      .name = threadName(tid),
                                      .current = tid == self,
                                      .answered = false,
                                      .frames = {}});

    // Drain answers of earlier rounds that came in after their timeout.
    while (canSignal && sem_trywait(&answers) == 0) {
    }
    const unsigned round = (currentRound.load() + 1) & 0x3FFFFFFF;
    currentRound.store(round, std::memory_order_release);

    // A slot still being filled by a late answer stays out of this round.
    std::vector<int> slotOf(threads.size(), -1);
    int used = 0;
    int expected = 0;
    for (std::size_t t = 0; t < threads.size() && canSignal; ++t) {
        if (threads[t].current)
            continue;
        while (used < MaxThreads &&
               (stackSlots[used].tag.load(std::memory_order_acquire) & 3u) == Filling)
            ++used;
        if (used >= MaxThreads)
            break;
        stackSlots[used].tid.store(threads[t].tid, std::memory_order_relaxed);
        stackSlots[used].frameCount = 0;
        stackSlots[used].tag.store(makeTag(round, Waiting), std::memory_order_release);
        slotOf[t] = used++;
    }
    slotCount.store(used, std::memory_order_release);

    for (std::size_t t = 0; t < threads.size(); ++t) {
        if (slotOf[t] < 0)
            continue;
        if (syscall(SYS_tgkill, pid, threads[t].tid, signalNumber()) == 0)
            ++expected;
        else // the thread has ended meanwhile
            stackSlots[slotOf[t]].tag.store(makeTag(round, Done), std::memory_order_release);
    }

    const auto answeredCount = [&] {
        int count = 0;
        for (int i = 0; i < used; ++i)
            count += stackSlots[i].tag.load(std::memory_order_acquire) == makeTag(round, Done) &&
                     stackSlots[i].frameCount > 0;
        return count;
    };
    // Each answer posts once; posts of late answers from earlier rounds are
    // harmless because the slots, not the posts, are counted.
    const timespec deadline = deadlineAfter(timeout);
    while (expected > 0 && answeredCount() < expected) {
        if (sem_clockwait(&answers, CLOCK_MONOTONIC, &deadline) != 0 && errno != EINTR)
            break; // timed out
    }

    for (std::size_t t = 0; t < threads.size(); ++t) {
        ThreadStack& thread = threads[t];
        if (thread.current) {
            std::array<void*, MaxFrames + 1> raw{};
            const int count = backtrace(raw.data(), int(raw.size()));
            // Frame 0 is this function.
            thread.answered = count > 1;
            thread.frames.assign(raw.begin() + std::min(count, 1), raw.begin() + count);
            continue;
        }
        if (slotOf[t] < 0)
            continue;
        Slot& slot = stackSlots[slotOf[t]];
        unsigned waiting = makeTag(round, Waiting);
        // A thread that has not answered is taken out of the round, so that a
        // late answer finds no slot; one caught in the middle of answering
        // keeps its slot until it is done (later rounds pass it over).
        if (slot.tag.compare_exchange_strong(waiting, makeTag(round, Done)))
            continue;
        if (slot.tag.load(std::memory_order_acquire) != makeTag(round, Done))
            continue;
        // Frame 0 is the handler, frame 1 the signal trampoline.
        const int count = std::min(slot.frameCount, MaxFrames + 2);
        if (count > 2) {
            thread.answered = true;
            thread.frames.assign(slot.frames + 2, slot.frames + count);
        }
    }
    slotCount.store(0, std::memory_order_release);
    return threads;
}

} // namespace rozpakuj::errorreport
