/*
 * Throws database errors from separate non-inlined functions, so the crash-report tests get fixed,
 * distinct throw sites. Each function first updates a volatile counter, which keeps real
 * instructions around its throw. Two of the functions route the throw through a subclass with its
 * own constructor, or through a helper that holds a ThrowSite::RaisedForCaller object while it
 * throws.
 */
#include "ThrowingCode.h"

#include "core/Exception.h"

namespace crashtest {

namespace {
// Writes to a volatile object cannot be optimised away, so every thrower keeps some work of its
// own before the throw.
volatile int sink = 0;

class ETestError : public rozpakuj::EDatabaseError {
    ROZPAKUJ_EXCEPTION_CLASS(ETestError, EDatabaseError)
public:
    [[gnu::noinline]] explicit ETestError(const QString& message)
        : EDatabaseError(QStringLiteral("test: ") + message) {
        sink = sink + 1;
    }
};

[[gnu::noinline, noreturn]] void raiseForCaller(const QString& message) {
    const rozpakuj::ThrowSite::RaisedForCaller forCaller;
    sink = sink + 2;
    throw ETestError(message);
}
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

[[gnu::noinline]] void failWithOwnConstructor(const QString& message) {
    sink = sink + 5;
    throw ETestError(message);
}

[[gnu::noinline]] void failThroughARaiser(const QString& message) {
    sink = sink + 9;
    raiseForCaller(message);
}

} // namespace crashtest
