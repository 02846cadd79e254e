#pragma once

#include <functional>

namespace rozpakuj {

// Runs blocking work on a worker thread while the calling thread waits in a
// nested event loop that excludes user input: the window keeps repainting but
// cannot be used. An exception of the work is thrown again, the same object,
// on the calling thread.
class BlockingCall {
public:
    static void run(const std::function<void()>& work);
};

} // namespace rozpakuj
