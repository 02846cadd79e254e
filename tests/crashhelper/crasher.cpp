// crasher MODE [MARKER]: installs the program's fatal-signal handling with the
// build's crash helper, then fails the way MODE says:
//   null-write        writes through a null pointer (SIGSEGV)
//   abort             calls abort() (SIGABRT)
//   divide            divides an integer by zero (SIGFPE)
//   thread-exception  lets an exception escape a thread (std::terminate)
//   second-fault      faults on the main thread, then on another while the
//                     first is being handled
//   stack-overflow    recurses until the main thread's stack runs out (SIGSEGV,
//                     handled on the alternate stack)
//   fault-again       as null-write; its restarted instance (see MARKER)
//                     faults too, its dialog closed, its output in MARKER.out
// CRASHER_HELPER in the environment names another helper (one that does not
// exist, to see the fallback). With MARKER it fails only while the file MARKER does not exist,
// creating it first: a restarted instance finds it, writes "restarted in <folder>" into it and ends
// with 0.
#include "ui/ErrorReporting.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Read through volatile globals: the compiler cannot see the null pointer or
// the zero and turn the fault into a trap instruction of its own.
int* volatile nowhere = nullptr;
volatile int zero = 0;

[[gnu::noinline]] void writeThroughNull() {
    *nowhere = 42;
}

[[gnu::noinline]] int divide(int dividend) {
    return dividend / zero;
}

// Endless on purpose: running out of stack is the failure this mode makes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    return recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

[[gnu::noinline]] void faultTwice() {
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writeThroughNull();
    });
    writeThroughNull();
    later.join();
}

[[gnu::noinline]] void throwOnThread() {
    std::thread worker([] {
        pthread_setname_np(pthread_self(), "crasher-worker");
        throw std::runtime_error("Błąd w wątku roboczym");
    });
    worker.join();
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    const bool again = std::strcmp(mode, "fault-again") == 0;
    if (argc > 2) {
        QFile marker(QString::fromLocal8Bit(argv[2]));
        if (marker.exists()) {
            if (!marker.open(QIODevice::WriteOnly))
                return 3;
            marker.write("restarted in " + QFile::encodeName(QDir::currentPath()));
            if (!again)
                return 0;
            // The first instance's reader is gone: this one tells a file.
            if (!std::freopen((std::string(argv[2]) + ".out").c_str(), "w", stdout))
                return 3;
            dup2(fileno(stdout), STDERR_FILENO);
            setenv("ROZPAKUJ_CRASH_ANSWER", "close", 1);
        } else if (!marker.open(QIODevice::WriteOnly)) {
            return 3;
        }
    }
    rozpakuj::errorreport::installThrowHook();
    const QString helper = qEnvironmentVariable("CRASHER_HELPER", QStringLiteral(CRASH_HELPER));
    rozpakuj::errorreport::installFatalSignalHandling(helper);

    if (std::strcmp(mode, "null-write") == 0 || again)
        writeThroughNull();
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    else if (std::strcmp(mode, "divide") == 0)
        std::printf("%d\n", divide(7));
    else if (std::strcmp(mode, "thread-exception") == 0)
        throwOnThread();
    else if (std::strcmp(mode, "second-fault") == 0)
        faultTwice();
    else if (std::strcmp(mode, "stack-overflow") == 0)
        std::printf("%d\n", recurse(0));
    return 4; // no failure happened
}
