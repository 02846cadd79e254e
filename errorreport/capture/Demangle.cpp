/*
 * Returns a readable C++ name: input that the ABI demangler accepts comes back demangled, and any
 * other name comes back unchanged.
 */
#include "capture/Demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace rozpakuj::errorreport {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

QString demangled(const char* name) {
    if (name == nullptr)
        return {};
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so FreeDeleter releases it with free.
    const std::unique_ptr<char, FreeDeleter> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status));
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

} // namespace rozpakuj::errorreport
