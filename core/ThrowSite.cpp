#include "core/ThrowSite.h"

#include "core/FrameRegisters.h"
#include "core/SavedRegisters.h"

#include <execinfo.h>
#include <ucontext.h>

namespace rozpakuj {

std::vector<ThrowSite::Register> savedRegisters(const greg_t* r) {
#if defined(__x86_64__)
    return {
        {"RAX", std::uint64_t(r[REG_RAX])}, {"RBX", std::uint64_t(r[REG_RBX])},
        {"RCX", std::uint64_t(r[REG_RCX])}, {"RDX", std::uint64_t(r[REG_RDX])},
        {"RSI", std::uint64_t(r[REG_RSI])}, {"RDI", std::uint64_t(r[REG_RDI])},
        {"RBP", std::uint64_t(r[REG_RBP])}, {"RSP", std::uint64_t(r[REG_RSP])},
        {"R8", std::uint64_t(r[REG_R8])},   {"R9", std::uint64_t(r[REG_R9])},
        {"R10", std::uint64_t(r[REG_R10])}, {"R11", std::uint64_t(r[REG_R11])},
        {"R12", std::uint64_t(r[REG_R12])}, {"R13", std::uint64_t(r[REG_R13])},
        {"R14", std::uint64_t(r[REG_R14])}, {"R15", std::uint64_t(r[REG_R15])},
        {"RIP", std::uint64_t(r[REG_RIP])}, {"EFL", std::uint64_t(r[REG_EFL])},
    };
#else
    (void)r;
    return {};
#endif
}

__attribute__((noinline)) ThrowSite ThrowSite::capture(StackOrigin origin, int skipFrames) {
    ThrowSite site;
    site.origin_ = origin;
    site.threadId_ = currentThreadId();
    char name[16];
    currentThreadName(name);
    site.threadName_ = QString::fromUtf8(name);
    site.time_ = QDateTime::currentDateTime();

    // The frame of the first return address kept: this function's caller is
    // one frame up, each skipped frame one more.
    FrameRegisters frame;
    if (unwindFrameRegisters(1 + skipFrames, frame)) {
        site.registers_ = frameRegisterList(frame);
        site.stack_.resize(qsizetype(StackBytes));
        site.stack_.resize(qsizetype(copyOwnMemory(frame.sp, site.stack_.data(), StackBytes)));
        site.stackAddress_ = frame.sp;
    }

    std::array<void*, MaxFrames + 8> raw{};
    const int count = backtrace(raw.data(), int(raw.size()));
    const int first = std::min(count, skipFrames + 1); // +1: this function
    site.frames_.assign(raw.begin() + first, raw.begin() + std::min(count, first + MaxFrames));
    return site;
}

} // namespace rozpakuj
