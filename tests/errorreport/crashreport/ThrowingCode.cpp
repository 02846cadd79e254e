#include "ThrowingCode.h"

#include "core/Exception.h"

namespace crashtest {

namespace {
volatile int sink = 0;
} // namespace

[[gnu::noinline]] void failAtFirstPlace(const QString& message) {
    for (int i = 0; i < message.size(); ++i)
        sink = sink + i * 3;
    throw rozpakuj::EDatabaseError(message);
}

[[gnu::noinline]] void failAtSecondPlace(const QString& message) {
    sink = sink + 7;
    throw rozpakuj::EDatabaseError(message);
}

} // namespace crashtest
