#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace rozpakuj {

// Where a captured stack was taken.
enum class StackOrigin {
    None,      // no stack could be taken
    Creation,  // where the program's own exception object was made
    Throw,     // where a foreign exception was thrown (recorded by the throw hook)
    CatchSite, // where a foreign exception was caught: the throw site is unknown
};

// Where an exception object was made: the raw return addresses of the stack
// at that moment and the processor registers. Symbolisation happens later,
// only when a report needs it, so capturing stays cheap.
class ThrowSite {
public:
    static constexpr int MaxFrames = 64;

    struct Register {
        const char* name;
        std::uint64_t value;
    };

    // Captures the calling thread's stack, skipping `skipFrames` innermost frames.
    [[nodiscard]] static ThrowSite capture(StackOrigin origin, int skipFrames = 0);

    [[nodiscard]] StackOrigin origin() const { return origin_; }
    [[nodiscard]] const std::vector<void*>& frames() const { return frames_; }
    [[nodiscard]] const std::vector<Register>& registers() const { return registers_; }
    // The first frame: the address the exception belongs to.
    [[nodiscard]] void* address() const { return frames_.empty() ? nullptr : frames_.front(); }

private:
    StackOrigin origin_ = StackOrigin::None;
    std::vector<void*> frames_;
    std::vector<Register> registers_;
};

} // namespace rozpakuj
