#pragma once

#include "collect/SymbolInfo.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rozpakuj::errorreport {

class DebugInfo;

// Names code addresses of this process (or of another, stopped one) from the modules' debug
// information: module, demangled function, function start, source file and line. Thread-safe: one
// lock guards the cached module map, which is built on first use (costly) and refreshed when an
// address lies in no known module (a library loaded later). Never asks a debug-information server.
class Symbolizer {
public:
    using Lookup = SymbolLookup;

    // `process`: 0 for this one.
    explicit Symbolizer(int process = 0);
    ~Symbolizer();
    Q_DISABLE_COPY_MOVE(Symbolizer)

    // One instance for the whole program, so the module map is built once.
    [[nodiscard]] static Symbolizer& shared();

    [[nodiscard]] SymbolInfo symbolize(std::uintptr_t address, Lookup lookup = Lookup::Exact);
    // Stack frames as captured by backtrace(): every frame but the first is a
    // return address; `first` says what the first one is.
    [[nodiscard]] std::vector<SymbolInfo> symbolizeStack(const std::vector<void*>& frames,
                                                         Lookup first = Lookup::ReturnAddress);

    // The return addresses of `thread` of the process, innermost first,
    // unwound from its saved `registers` (a signal context's, in its order)
    // with the modules' unwinding tables; the first is the faulting
    // instruction. Empty when it cannot be unwound.
    [[nodiscard]] std::vector<void*> unwind(int thread,
                                            const std::vector<std::uint64_t>& registers);

    // The stacks of the process's other threads, each stopped for a moment
    // by the system's tracing (the process is another one, waiting), all but
    // `skipThread`: id and frames, the first frame exact. Empty when they
    // cannot be read.
    [[nodiscard]] std::vector<std::pair<long, std::vector<void*>>> otherThreads(int skipThread);

private:
    std::mutex mutex_;
    std::unique_ptr<DebugInfo> debugInfo_;
};

} // namespace rozpakuj::errorreport
