#pragma once

#include "core/ThrowSite.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <vector>

namespace rozpakuj::errorreport {

// Everything a report says about one exception, taken at the catch site.
struct ExceptionRecord {
    QStringList classChain; // the exception's class first, then its ancestors
    QString message;
    StackOrigin origin = StackOrigin::None;
    std::vector<void*> frames;                  // raw return addresses, innermost first
    std::vector<ThrowSite::Register> registers; // of the first frame
    // Raw stack memory from stackAddress (the saved stack pointer) up, copied
    // where the exception was made; empty for a catch-site stack, whose
    // memory is still live.
    QByteArray stack;
    std::uintptr_t stackAddress = 0;
    // The first raw frame. For our own exceptions it may lie in a constructor
    // of the exception class: the place of the exception is stack().front().
    void* address = nullptr;
    // The registers and stack of the first few frames (frameContexts[i]
    // belongs to frames[i]), where they were kept; the place of the
    // exception may lie a few frames out.
    std::vector<ThrowSite::FrameContext> frameContexts;
    // Frames past the constructors that raised it on a caller's behalf.
    int framesForCaller = 0;
    // The thread and the time where the exception was made (where it was
    // caught when that is unknown).
    qint64 threadId = 0;
    QString threadName;
    QDateTime time; // local time, with milliseconds

    // Must be called where the exception is caught, on the catching thread:
    // the throw hook's records and the catch-site stack belong to that thread.
    [[nodiscard]] static ExceptionRecord fromException(const std::exception_ptr& exception);

    [[nodiscard]] QString className() const { return classChain.value(0); }
    // The registers and stack of frames[index]: for the first frame those of
    // the record, further out those kept for it; otherwise every register
    // marked not captured and no stack.
    [[nodiscard]] ThrowSite::FrameContext contextOf(std::size_t index) const;
    // "year-month-day, hours:minutes:seconds.milliseconds"
    [[nodiscard]] QString timeText() const;
};

} // namespace rozpakuj::errorreport
