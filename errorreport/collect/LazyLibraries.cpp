/*
 * Opens the disassembler and debug-info libraries with dlopen on first request and fills their
 * function tables through dlsym. Each getter keeps its result in a function-local static, so
 * loading runs once even when first calls overlap. Later calls return the same table pointer or
 * null.
 */
#include "collect/LazyLibraries.h"

#include <dlfcn.h>

namespace rozpakuj::errorreport {

namespace {

// Opened for the life of the process: never closed.
void* openLibrary(const char* fileName) {
    // RTLD_NOW resolves every symbol at open, so an unmet dependency fails here rather than at a
    // later call. RTLD_LOCAL keeps the library's symbols out of later lookups.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

template <typename F> bool resolve(void* library, F& target, const char* name) {
    target = reinterpret_cast<F>(dlsym(library, name));
    return target != nullptr;
}

} // namespace

const CapstoneApi* capstoneApi() {
    static const CapstoneApi* const api = []() -> const CapstoneApi* {
        void* library = openLibrary("libcapstone.so.4");
        if (library == nullptr)
            return nullptr;
        static CapstoneApi loaded;
        // && stops at the first missing name; the table is handed out only when all four resolved.
        const bool all = resolve(library, loaded.cs_open, "cs_open") &&
                         resolve(library, loaded.cs_disasm, "cs_disasm") &&
                         resolve(library, loaded.cs_free, "cs_free") &&
                         resolve(library, loaded.cs_close, "cs_close");
        return all ? &loaded : nullptr;
    }();
    return api;
}

const LibDwApi* libDwApi() {
    static const LibDwApi* const api = []() -> const LibDwApi* {
        void* library = openLibrary("libdw.so.1");
        if (library == nullptr)
            return nullptr;
        static LibDwApi loaded;
        bool all = true;
// resolve comes before && all, so every function is still looked up after one fails.
#define ROZPAKUJ_RESOLVE_FUNCTION(name) all = resolve(library, loaded.name, #name) && all;
        ROZPAKUJ_LIBDW_FUNCTIONS(ROZPAKUJ_RESOLVE_FUNCTION)
#undef ROZPAKUJ_RESOLVE_FUNCTION
        return all ? &loaded : nullptr;
    }();
    return api;
}

} // namespace rozpakuj::errorreport
