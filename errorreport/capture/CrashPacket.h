#pragma once

#include <cstddef>
#include <cstdint>

namespace rozpakuj::errorreport {

// What the fatal-signal handler hands to the crash helper: plain data of a
// fixed size, filled without allocation in memory reserved at start-up and
// written through a pipe in one piece. Both ends are built from this header,
// so the layout is the same on both.
struct CrashPacket {
    static constexpr std::uint32_t Magic = 0x504b5a52; // "RZKP"
    static constexpr std::uint32_t Version = 1;
    static constexpr std::size_t RegisterCount = 23; // NGREG of x86-64
    static constexpr std::size_t StackBytes = 8 * 1024;
    static constexpr std::size_t ThrowFrames = 64;

    std::uint32_t magic;
    std::uint32_t version;
    std::int32_t signal;
    std::int32_t code;          // si_code
    std::uint64_t faultAddress; // si_addr
    std::int32_t pid;
    std::int32_t tid; // the faulting thread
    char threadName[16];
    std::int64_t timeSeconds; // CLOCK_REALTIME at the fault
    std::int64_t timeNanoseconds;
    std::uint32_t haveRegisters;
    std::uint64_t registers[RegisterCount]; // uc_mcontext.gregs, in its order
    std::uint64_t stackAddress;             // the saved stack pointer
    std::uint64_t stackSize;                // bytes of `stack` that could be read
    unsigned char stack[StackBytes];

    // Set when std::terminate ended the program: the exception in flight (if
    // any) and where it was thrown, as the throw hook recorded it.
    std::uint32_t terminated;
    char exceptionType[256];
    char exceptionMessage[1024];
    std::uint32_t throwFrameCount;
    std::uint64_t throwFrames[ThrowFrames];
};

// The helper's one-byte answer.
enum class CrashVerdict : char {
    Close = 'C',   // end with exit code 1
    Restart = 'R', // the helper started a new instance; end with exit code 2
    Default = 'D', // end by the signal's default action (core dump)
};

} // namespace rozpakuj::errorreport
