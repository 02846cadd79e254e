#pragma once

#include <QByteArray>
#include <QDateTime>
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
    Fault,     // where a fatal signal struck: the first frame is the faulting instruction
};

// Where an exception object was made: the raw return addresses of the stack
// at that moment, the registers of that frame, the raw stack memory above its
// stack pointer, the thread and the time. Symbolisation happens later, only
// when a report needs it, so capturing stays cheap.
class ThrowSite {
public:
    static constexpr int MaxFrames = 64;
    // Bytes of raw stack kept from the stack pointer up.
    static constexpr std::size_t StackBytes = 1024;

    struct Register {
        const char* name;
        std::uint64_t value;
        bool captured = true; // false: the value is unknown, not 0
    };

    // The registers and raw stack of one frame.
    struct FrameContext {
        std::vector<Register> registers;
        QByteArray stack; // StackBytes at most, from stackAddress up
        std::uintptr_t stackAddress = 0;
    };
    // Frames whose context is kept: the place of an exception may lie a few
    // frames out, past the constructors of its class and a raising helper.
    static constexpr int ContextFrames = 8;

    // Captures the calling thread's stack, skipping `skipFrames` innermost
    // frames; the registers are those of the first frame kept.
    [[nodiscard]] static ThrowSite capture(StackOrigin origin, int skipFrames = 0);

    // While one lives, exceptions made on this thread are raised on behalf
    // of the caller of the function that holds it: their place is that
    // caller's frame (a helper that builds and throws the error of a failed
    // call, for example). Hold it in a function of its own, not inlined.
    class RaisedForCaller {
    public:
        RaisedForCaller();
        ~RaisedForCaller();
        RaisedForCaller(const RaisedForCaller&) = delete;
        RaisedForCaller& operator=(const RaisedForCaller&) = delete;
    };

    [[nodiscard]] StackOrigin origin() const { return origin_; }
    [[nodiscard]] const std::vector<void*>& frames() const { return frames_; }
    [[nodiscard]] const std::vector<Register>& registers() const { return registers_; }
    // The first frame: the address the exception belongs to.
    [[nodiscard]] void* address() const { return frames_.empty() ? nullptr : frames_.front(); }
    // Stack memory from stackAddress() (the saved stack pointer) up.
    [[nodiscard]] const QByteArray& stack() const { return stack_; }
    [[nodiscard]] std::uintptr_t stackAddress() const { return stackAddress_; }
    [[nodiscard]] long threadId() const { return threadId_; }
    [[nodiscard]] const QString& threadName() const { return threadName_; }
    [[nodiscard]] const QDateTime& time() const { return time_; }
    // The context of frames()[index], for the first ContextFrames frames.
    [[nodiscard]] const std::vector<FrameContext>& frameContexts() const { return contexts_; }
    // Frames out from the first one past the constructors where the place lies.
    [[nodiscard]] int framesForCaller() const { return framesForCaller_; }

private:
    StackOrigin origin_ = StackOrigin::None;
    std::vector<void*> frames_;
    std::vector<Register> registers_;
    QByteArray stack_;
    std::uintptr_t stackAddress_ = 0;
    long threadId_ = 0;
    QString threadName_;
    QDateTime time_;
    std::vector<FrameContext> contexts_;
    int framesForCaller_ = 0;
};

} // namespace rozpakuj
