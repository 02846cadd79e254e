/*
 * Serialises every lookup and unwind through one mutex before handing it to the owned DebugInfo,
 * which holds the module map.
 */
#include "collect/Symbolizer.h"

#include "collect/DebugInfo.h"

namespace rozpakuj::errorreport {

Symbolizer::Symbolizer(int process) : debugInfo_(std::make_unique<DebugInfo>(process)) {}

Symbolizer::~Symbolizer() = default;

Symbolizer& Symbolizer::shared() {
    static Symbolizer instance;
    return instance;
}

SymbolInfo Symbolizer::symbolize(std::uintptr_t address, Lookup lookup) {
    const std::lock_guard lock(mutex_);
    // Each single lookup starts with its own flag, whereas symbolizeStack shares one flag across
    // all frames of a stack.
    bool refreshed = false;
    return debugInfo_->symbolize(address, lookup, refreshed);
}

std::vector<void*> Symbolizer::unwind(int thread, const std::vector<std::uint64_t>& registers) {
    const std::lock_guard lock(mutex_);
    return debugInfo_->unwind(thread, registers);
}

std::vector<std::pair<long, std::vector<void*>>> Symbolizer::otherThreads(int skipThread) {
    const std::lock_guard lock(mutex_);
    return debugInfo_->otherThreads(skipThread);
}

std::vector<SymbolInfo> Symbolizer::symbolizeStack(const std::vector<void*>& frames, Lookup first) {
    const std::lock_guard lock(mutex_);
    bool refreshed = false; // one refresh per stack is enough for late-loaded modules
    std::vector<SymbolInfo> result;
    result.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        result.push_back(debugInfo_->symbolize(std::uintptr_t(frames[i]),
                                               i == 0 ? first : Lookup::ReturnAddress, refreshed));
    return result;
}

} // namespace rozpakuj::errorreport
