#include "core/ThrowSite.h"

#include "core/FrameRegisters.h"
#include "core/SavedRegisters.h"

#include <execinfo.h>
#include <ucontext.h>

#include <algorithm>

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

namespace {
// Frames raised on a caller's behalf, by the RaisedForCaller alive on this thread.
thread_local int raisingForCaller = 0;
// The first frame's stack and that of the frames out from it.
constexpr std::size_t WideStackBytes = 4096;
} // namespace

ThrowSite::RaisedForCaller::RaisedForCaller() {
    ++raisingForCaller;
}

ThrowSite::RaisedForCaller::~RaisedForCaller() {
    --raisingForCaller;
}

__attribute__((noinline)) ThrowSite ThrowSite::capture(StackOrigin origin, int skipFrames) {
    ThrowSite site;
    site.origin_ = origin;
    site.threadId_ = currentThreadId();
    char name[16];
    currentThreadName(name);
    site.threadName_ = QString::fromUtf8(name);
    site.time_ = QDateTime::currentDateTime();

    site.framesForCaller_ = raisingForCaller;

    // The frame of the first return address kept: this function's caller is
    // one frame up, each skipped frame one more. The raw stack is copied
    // wide enough for the dump of any of the first frames.
    FrameRegisters frames[ContextFrames];
    const int unwound = unwindFrameRegisters(1 + skipFrames, frames, ContextFrames);
    if (unwound > 0) {
        const FrameRegisters& first = frames[0];
        QByteArray wide(qsizetype(WideStackBytes), Qt::Uninitialized);
        wide.resize(qsizetype(copyOwnMemory(first.sp, wide.data(), WideStackBytes)));
        site.registers_ = frameRegisterList(first);
        site.stack_ = wide.left(qsizetype(StackBytes));
        site.stackAddress_ = first.sp;
        for (int i = 0; i < unwound; ++i) {
            const std::uintptr_t offset = frames[i].sp - first.sp;
            FrameContext context{.registers = frameRegisterList(frames[i]),
                                 .stack = {},
                                 .stackAddress = frames[i].sp};
            if (frames[i].sp >= first.sp && offset < std::uintptr_t(wide.size()))
                context.stack = wide.mid(qsizetype(offset), qsizetype(StackBytes));
            site.contexts_.push_back(std::move(context));
        }
    }

    std::array<void*, MaxFrames + 8> raw{};
    const int count = backtrace(raw.data(), int(raw.size()));
    int first = std::min(count, skipFrames + 1); // +1: this function
    // Whatever sits between here and backtrace() (a sanitizer's interceptor,
    // say) adds frames of its own: start at the frame unwound above.
    if (unwound > 0) {
        const auto unwoundFirst =
            std::find(raw.begin(), raw.begin() + count, reinterpret_cast<void*>(frames[0].ip));
        if (unwoundFirst != raw.begin() + count)
            first = int(unwoundFirst - raw.begin());
    }
    site.frames_.assign(raw.begin() + first, raw.begin() + std::min(count, first + MaxFrames));
    return site;
}

} // namespace rozpakuj
