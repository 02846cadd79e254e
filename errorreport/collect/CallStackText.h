#pragma once

#include "capture/ExceptionRecord.h"
#include "capture/ThreadStacks.h"
#include "collect/SymbolInfo.h"
#include "collect/Symbolizer.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace rozpakuj::errorreport {

// Text of one call stack, one frame a line:
//   address  module  function +offset  file:line +lines
// "+offset" is the address relative to the function's start, "+lines" the
// line relative to the function's first line.
namespace CallStackText {

struct Options {
    bool relativeAddresses = true;
    bool relativeLines = true;
};

// Drops the frames at the top that are constructors of the exception's own
// classes (`classChain` as the exception names them), so that the stack
// starts at the code that raised it.
[[nodiscard]] std::vector<SymbolInfo> withoutConstructors(std::vector<SymbolInfo> frames,
                                                          const QStringList& classChain);

// The symbolised stack of `record` without the exception classes'
// constructor frames on top: its first frame is the place of the
// exception, to be used for the checksums and the disassembly (all its
// frames are return addresses).
[[nodiscard]] std::vector<SymbolInfo> exceptionStack(const ExceptionRecord& record,
                                                     Symbolizer& symbolizer);
// A short note on where a stack comes from, empty when it is the
// exception's own.
[[nodiscard]] QString originNote(StackOrigin origin);

[[nodiscard]] QString line(const SymbolInfo& frame, const Options& options);
[[nodiscard]] QString text(const std::vector<SymbolInfo>& frames, const Options& options);
[[nodiscard]] inline QString text(const std::vector<SymbolInfo>& frames) {
    return text(frames, Options{});
}

// A heading line for the thread, then its stack:
//   thread 1234 "name" (main thread):
// or, after the heading, a note when the thread did not answer. `process`:
// the process the thread belongs to (0: this one), whose id is its main
// thread's.
[[nodiscard]] QString threadText(const ThreadStack& thread, Symbolizer& symbolizer,
                                 const Options& options, long process = 0);

} // namespace CallStackText

} // namespace rozpakuj::errorreport
