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
    static constexpr std::uint32_t Version = 2;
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

    // Bytes that follow the packet on the pipe: the report of an exception
    // whose dialog was open in the process when the signal came, for the
    // helper to write as leaving that dialog would have (0: none).
    std::uint64_t shownReportBytes;
    static constexpr std::uint64_t MaxShownReportBytes = 64 * 1024 * 1024;
};

// The helper's one-byte answers. Shown comes first, when its dialog is on a
// real screen; a verdict follows.
enum class CrashVerdict : char {
    Shown = 'S',   // not a verdict: the user sees the dialog; wait as long as needed
    Close = 'C',   // end with exit code 1
    Restart = 'R', // the helper started a new instance; end with exit code 2
    Default = 'D', // end by the signal's default action (core dump)
};

} // namespace rozpakuj::errorreport
