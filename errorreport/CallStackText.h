#pragma once

#include "SymbolInfo.h"
#include "Symbolizer.h"
#include "ThreadStacks.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace rozpakuj::errorreport {

// Text of one call stack, one frame a line:
//   address  module  function +offset  file:line +lines
// "+offset" is the address relative to the function's start, "+lines" the
// line relative to the function's first line.
class CallStackText {
public:
    struct Options {
        bool relativeAddresses = true;
        bool relativeLines = true;
    };

    // Drops the frames at the top that are constructors of the exception's own
    // classes (`classChain` as the exception names them), so that the stack
    // starts at the code that raised it.
    [[nodiscard]] static std::vector<SymbolInfo> withoutConstructors(std::vector<SymbolInfo> frames,
                                                                     const QStringList& classChain);

    [[nodiscard]] static QString line(const SymbolInfo& frame, const Options& options);
    [[nodiscard]] static QString text(const std::vector<SymbolInfo>& frames,
                                      const Options& options);
    [[nodiscard]] static QString text(const std::vector<SymbolInfo>& frames) {
        return text(frames, Options{});
    }

    // A heading line for the thread, then its stack:
    //   thread 1234 "name" (main thread):
    // or, after the heading, a note when the thread did not answer.
    [[nodiscard]] static QString threadText(const ThreadStack& thread, Symbolizer& symbolizer,
                                            const Options& options);
};

} // namespace rozpakuj::errorreport
