#pragma once

#include "collect/SymbolInfo.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rozpakuj::errorreport {

// The one place that reads the modules' debug information (through libdw):
// the seam behind which that library can be loaded on first use. Not
// thread-safe; Symbolizer guards it.
class DebugInfo {
public:
    // `process`: 0 for this one.
    explicit DebugInfo(int process = 0);
    ~DebugInfo();
    Q_DISABLE_COPY_MOVE(DebugInfo)

    // `refreshed` says whether the module map was read again during this
    // stack already; a lookup that finds no module refreshes it once.
    [[nodiscard]] SymbolInfo symbolize(std::uintptr_t address, SymbolLookup lookup,
                                       bool& refreshed);

    // See Symbolizer::unwind.
    [[nodiscard]] std::vector<void*> unwind(int thread,
                                            const std::vector<std::uint64_t>& registers);

    // See Symbolizer::otherThreads.
    [[nodiscard]] std::vector<std::pair<long, std::vector<void*>>> otherThreads(int skipThread);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace rozpakuj::errorreport
