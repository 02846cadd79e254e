#pragma once

#include <QString>

#include <chrono>
#include <vector>

namespace rozpakuj::errorreport {

// The call stack of one thread of the process, raw (not yet symbolised).
struct ThreadStack {
    long tid = 0;
    QString name;
    bool current = false;  // the thread that took the stacks
    bool answered = false; // false: the thread did not answer in time (it may block the signal)
    // Innermost first. For another thread the first frame is the exact
    // instruction where the signal interrupted it; for the current thread,
    // as for every later frame, a return address.
    std::vector<void*> frames;
};

// Takes the call stacks of every thread of the process, threads started by
// libraries included: each other thread is interrupted by a real-time signal
// whose handler records its stack. One capture runs at a time.
namespace ThreadStacks {

inline constexpr int MaxThreads = 256; // threads beyond this are listed without a stack
inline constexpr int MaxFrames = 64;

// Threads in the order of /proc/self/task. Waits at most `timeout` for the
// other threads' answers; a late answer is ignored.
[[nodiscard]] std::vector<ThreadStack>
capture(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// The signal used; it is taken over for good on the first capture.
[[nodiscard]] int signalNumber();

} // namespace ThreadStacks

} // namespace rozpakuj::errorreport
