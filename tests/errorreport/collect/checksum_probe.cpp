// Throws at one of two places (argument "first" or "second"), catches, and
// prints the report checksums of that exception.
#include "capture/ExceptionRecord.h"
#include "capture/ThreadStacks.h"
#include "collect/CallStackText.h"
#include "collect/StackChecksum.h"
#include "collect/Symbolizer.h"
#include "core/Exception.h"

#include <cstdio>
#include <cstring>

using namespace rozpakuj::errorreport;

namespace {

// noinline keeps each throw in a function of its own, so the two throws stay at separate code
// addresses.
[[gnu::noinline]] void throwAtFirstPlace() {
    throw rozpakuj::EDatabaseError(QStringLiteral("first"));
}

[[gnu::noinline]] void throwAtSecondPlace() {
    throw rozpakuj::EDatabaseError(QStringLiteral("second"));
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 when the argument is missing or there are extra ones.
    if (argc != 2)
        return 2;
    // Any argument other than "first" takes the second place, not only "second".
    const bool first = std::strcmp(argv[1], "first") == 0;
    try {
        if (first)
            throwAtFirstPlace();
        else
            throwAtSecondPlace();
    } catch (...) {
        // The exception's own stack comes from the record. The other threads are captured here,
        // after the throw, and looked up exactly. The current thread is left out of the others.
        const ExceptionRecord record = ExceptionRecord::fromException(std::current_exception());
        Symbolizer& symbolizer = Symbolizer::shared();
        std::vector<std::vector<SymbolInfo>> others;
        for (const ThreadStack& thread : ThreadStacks::capture())
            if (!thread.current)
                others.push_back(
                    symbolizer.symbolizeStack(thread.frames, Symbolizer::Lookup::Exact));
        const auto sums =
            StackChecksum::of(CallStackText::exceptionStack(record, symbolizer), others);
        // One line of checksum text on standard output, then exit code 0.
        std::printf("%s\n", sums.text().toUtf8().constData());
        return 0;
    }
    return 1;
}
