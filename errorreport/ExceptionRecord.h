#pragma once

#include "SymbolInfo.h"
#include "ThrowSite.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

namespace rozpakuj::errorreport {

class Symbolizer;

// Where the stack of an exception record was taken.
enum class StackOrigin {
    None,      // no stack could be taken
    Creation,  // where the program's own exception object was made
    Throw,     // where a foreign exception was thrown (recorded by ThrowHook)
    CatchSite, // where a foreign exception was caught: the throw site is unknown
};

// Everything a report says about one exception, taken at the catch site.
struct ExceptionRecord {
    QStringList classChain; // the exception's class first, then its ancestors
    QString message;
    StackOrigin origin = StackOrigin::None;
    std::vector<void*> frames; // raw return addresses, innermost first
    std::vector<ThrowSite::Register> registers;
    // The first raw frame. For our own exceptions it may lie in a constructor
    // of the exception class: the place of the exception is stack().front().
    void* address = nullptr;
    qint64 threadId = 0;
    QString threadName;
    QDateTime time; // local time of the record, with milliseconds

    // Must be called where the exception is caught, on the catching thread:
    // the throw hook's records and the catch-site stack belong to that thread.
    [[nodiscard]] static ExceptionRecord fromException(const std::exception_ptr& exception);

    [[nodiscard]] QString className() const { return classChain.value(0); }
    // The symbolised stack without the exception classes' constructor frames
    // on top: its first frame is the place of the exception, to be used for
    // the checksums and the disassembly (all its frames are return addresses).
    [[nodiscard]] std::vector<SymbolInfo> stack(Symbolizer& symbolizer) const;
    // "year-month-day, hours:minutes:seconds.milliseconds"
    [[nodiscard]] QString timeText() const;
    // A short note on where the stack comes from, empty when it is the
    // exception's own.
    [[nodiscard]] QString originNote() const;
};

} // namespace rozpakuj::errorreport
