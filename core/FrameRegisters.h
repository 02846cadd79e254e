#pragma once

#include "core/ThrowSite.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace rozpakuj {

// The registers of one frame as unwinding recovers them: the instruction and
// stack pointers and the callee-saved registers. The others are not restored
// by an unwinder, so a report marks them as not captured rather than showing
// whatever the capturing function left in them.
struct FrameRegisters {
    std::uintptr_t ip = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t rbx = 0;
    std::uintptr_t rbp = 0;
    std::uintptr_t r12 = 0;
    std::uintptr_t r13 = 0;
    std::uintptr_t r14 = 0;
    std::uintptr_t r15 = 0;
    bool valid = false;
};

// Unwinds from the function that calls this one, `framesUp` frames towards
// its callers (1: the caller's frame, at the return address into it). Plain
// data only, no allocation: usable inside the runtime's throw.
[[nodiscard]] bool unwindFrameRegisters(int framesUp, FrameRegisters& registers) noexcept;
// The same for `count` frames in a row from there, into `registers`;
// returns how many could be unwound.
[[nodiscard]] int unwindFrameRegisters(int framesUp, FrameRegisters* registers, int count) noexcept;

// The register table of a report (the same names and order as a saved
// context's), the registers an unwinder does not restore marked not captured;
// empty when `registers` is not valid.
[[nodiscard]] std::vector<ThrowSite::Register> frameRegisterList(const FrameRegisters& registers);

// Copies up to `size` bytes of this process's memory from `address` through
// the kernel, so that an unmapped page ends the copy instead of faulting.
// Returns the bytes copied. No allocation, async-signal-safe.
[[nodiscard]] std::size_t copyOwnMemory(std::uintptr_t address, void* to,
                                        std::size_t size) noexcept;

// The calling thread's kernel id and name (15 characters at most, into
// `name`, which holds 16), without allocation.
[[nodiscard]] long currentThreadId() noexcept;
void currentThreadName(char (&name)[16]) noexcept;

} // namespace rozpakuj
