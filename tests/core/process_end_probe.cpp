// Ends itself the way the test asks and says on stdout whatever still ran:
//   exit CODE              writes "buffered" without flushing, then endProcess(CODE)
//   signal NUMBER WAY      endByDefaultAction(NUMBER), called WAY: direct,
//                          handler (from that signal's own handler), blocked
//                          (with the signal blocked) or ignored (while ignored)
// It prints "survived" when the call returned.
#include "core/ProcessEnd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

// Would print at a normal end; endProcess must skip it.
struct SaysAtDestruction {
    ~SaysAtDestruction() { std::printf("destructor\n"); }
} saysAtDestruction;

extern "C" void sayAtExit() {
    std::printf("atexit\n");
}

extern "C" void endFromHandler(int number) {
    rozpakuj::endByDefaultAction(number);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
        std::atexit(sayAtExit);
        std::printf("buffered\n");
        rozpakuj::endProcess(std::atoi(argv[2]));
    }
    if (argc != 4 || std::strcmp(argv[1], "signal") != 0)
        return 64;
    // A fault's default action would leave a core file in the working folder.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int number = std::atoi(argv[2]);
    const char* way = argv[3];
    if (std::strcmp(way, "handler") == 0) {
        struct sigaction action = {};
        action.sa_handler = endFromHandler;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
        std::raise(number);
    } else {
        if (std::strcmp(way, "blocked") == 0) {
            sigset_t mask;
            sigemptyset(&mask);
            sigaddset(&mask, number);
            sigprocmask(SIG_BLOCK, &mask, nullptr);
        } else if (std::strcmp(way, "ignored") == 0) {
            std::signal(number, SIG_IGN);
        }
        rozpakuj::endByDefaultAction(number);
    }
    std::printf("survived\n");
    return 0;
}
