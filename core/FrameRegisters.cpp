#include "core/FrameRegisters.h"

#include <sys/prctl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cstring>

namespace rozpakuj {
namespace {

// DWARF register numbers of x86-64.
enum DwarfRegister : int { Rbx = 3, Rbp = 6, R12 = 12, R13 = 13, R14 = 14, R15 = 15 };

struct Walk {
    int wanted;    // frames to go from unwindFrameRegisters itself
    int count = 1; // frames to fill from there
    int seen = 0;
    int filled = 0;
    std::uintptr_t previousCfa = 0;
    FrameRegisters* out;
};

_Unwind_Reason_Code visitFrame(_Unwind_Context* context, void* argument) {
    auto& walk = *static_cast<Walk*>(argument);
    if (walk.seen >= walk.wanted) {
        FrameRegisters& r = walk.out[walk.filled];
        r.ip = _Unwind_GetIP(context);
        // A frame's stack pointer is the canonical frame address of the frame
        // it called: the unwinder keeps no stack-pointer slot of its own.
        r.sp = walk.previousCfa;
#if defined(__x86_64__)
        // Only the callee-saved registers have a known place in every frame;
        // asking for any other may read a slot the unwinder never filled.
        r.rbx = _Unwind_GetGR(context, Rbx);
        r.rbp = _Unwind_GetGR(context, Rbp);
        r.r12 = _Unwind_GetGR(context, R12);
        r.r13 = _Unwind_GetGR(context, R13);
        r.r14 = _Unwind_GetGR(context, R14);
        r.r15 = _Unwind_GetGR(context, R15);
#endif
        r.valid = r.ip != 0 && r.sp != 0;
        if (!r.valid || ++walk.filled == walk.count)
            return _URC_END_OF_STACK;
    }
    walk.previousCfa = _Unwind_GetCFA(context);
    ++walk.seen;
    return _URC_NO_REASON;
}

} // namespace

// Not inlined: the unwinder's first frame must be this function for the
// count of frames to hold.
__attribute__((noinline)) bool unwindFrameRegisters(int framesUp,
                                                    FrameRegisters& registers) noexcept {
    registers = FrameRegisters{};
    // The unwinder's first frame is this function's own.
    Walk walk{.wanted = framesUp + 1, .out = &registers};
    _Unwind_Backtrace(visitFrame, &walk);
    return registers.valid;
}

__attribute__((noinline)) int unwindFrameRegisters(int framesUp, FrameRegisters* registers,
                                                   int count) noexcept {
    for (int i = 0; i < count; ++i)
        registers[i] = FrameRegisters{};
    if (count <= 0)
        return 0;
    Walk walk{.wanted = framesUp + 1, .count = count, .out = registers};
    _Unwind_Backtrace(visitFrame, &walk);
    return walk.filled;
}

std::vector<ThrowSite::Register> frameRegisterList(const FrameRegisters& r) {
    if (!r.valid)
        return {};
#if defined(__x86_64__)
    constexpr bool Lost = false;
    return {
        {"RAX", 0, Lost}, {"RBX", r.rbx},   {"RCX", 0, Lost}, {"RDX", 0, Lost}, {"RSI", 0, Lost},
        {"RDI", 0, Lost}, {"RBP", r.rbp},   {"RSP", r.sp},    {"R8", 0, Lost},  {"R9", 0, Lost},
        {"R10", 0, Lost}, {"R11", 0, Lost}, {"R12", r.r12},   {"R13", r.r13},   {"R14", r.r14},
        {"R15", r.r15},   {"RIP", r.ip},    {"EFL", 0, Lost},
    };
#else
    return {};
#endif
}

std::size_t copyOwnMemory(std::uintptr_t address, void* to, std::size_t size) noexcept {
    // The kernel copies whole iovec elements only: one element per page lets
    // a copy end at the first unreadable page with what came before it (the
    // smallest page size; sysconf is not async-signal-safe).
    constexpr std::uintptr_t page = 4096;
    std::size_t done = 0;
    while (done < size) {
        const std::uintptr_t from = address + done;
        const std::size_t piece = std::min<std::size_t>(size - done, page - from % page);
        iovec local{static_cast<char*>(to) + done, piece};
        iovec remote{reinterpret_cast<void*>(from), piece};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != ssize_t(piece))
            break;
        done += piece;
    }
    return done;
}

long currentThreadId() noexcept {
    return long(gettid());
}

void currentThreadName(char (&name)[16]) noexcept {
    std::memset(name, 0, sizeof name);
    if (prctl(PR_GET_NAME, name) != 0)
        name[0] = '\0';
    name[15] = '\0';
}

} // namespace rozpakuj
