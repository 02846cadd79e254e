/*
 * Turns symbolised frames into report text. exceptionStack trims the top of an exception's stack,
 * first through withoutConstructors and then by the record's framesForCaller count; line formats
 * one frame, text joins the lines, and threadText puts a heading above one thread's stack. Nothing
 * is cached, so the functions can be called in any order.
 */
#include "collect/CallStackText.h"

#include <unistd.h>

#include <algorithm>

namespace rozpakuj::errorreport {

namespace {

// "ns::Name::Name(args)" names a constructor of Name.
bool isConstructorOf(const QString& function, const QStringList& classNames) {
    QString name = function;
    // The anonymous namespace is spelled with parentheses, so it is rewritten first; otherwise the
    // search for the argument list would cut the name there.
    name.replace(QStringLiteral("(anonymous namespace)"), QStringLiteral("{anonymous}"));
    if (const qsizetype arguments = name.indexOf(u'('); arguments >= 0)
        name.truncate(arguments);
    const QStringList parts = name.split(QStringLiteral("::"));
    // A name without a scope, such as a free function, cannot be a constructor.
    if (parts.size() < 2)
        return false;
    // "E::E" is a constructor; an inherited one names the class and its
    // ancestor ("EDatabaseError::Exception" in builds without inlining).
    const QString& own = parts.at(parts.size() - 1);
    const QString& scope = parts.at(parts.size() - 2);
    // With classChain ["EDatabaseError", "Exception"], "ns::EDatabaseError::Exception(int)" gives
    // own "Exception" and scope "EDatabaseError", both in the chain, so it counts.
    return classNames.contains(own) && (own == scope || classNames.contains(scope));
}

QString hex(std::uintptr_t value, int width = 0) {
    return QStringLiteral("0x%1").arg(value, width, 16, QLatin1Char('0'));
}

} // namespace

std::vector<SymbolInfo> CallStackText::withoutConstructors(std::vector<SymbolInfo> frames,
                                                           const QStringList& classChain) {
    std::size_t first = 0;
    // The last frame is never dropped, so a stack made only of constructors still keeps one frame.
    while (first + 1 < frames.size() && isConstructorOf(frames[first].function, classChain))
        ++first;
    frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(first));
    return frames;
}

std::vector<SymbolInfo> CallStackText::exceptionStack(const ExceptionRecord& record,
                                                      Symbolizer& symbolizer) {
    std::vector<SymbolInfo> stack = withoutConstructors(
        symbolizer.symbolizeStack(record.frames, record.origin == StackOrigin::Fault
                                                     ? Symbolizer::Lookup::Exact
                                                     : Symbolizer::Lookup::ReturnAddress),
        record.classChain);
    // Raised on a caller's behalf: the place is that caller's.
    const std::size_t forCaller = std::min(std::size_t(std::max(record.framesForCaller, 0)),
                                           stack.empty() ? std::size_t(0) : stack.size() - 1);
    // The count is clamped to 0 when negative and to one less than the stack's size: with
    // framesForCaller 5 and three frames, two are erased and one stays.
    stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(forCaller));
    return stack;
}

QString CallStackText::originNote(StackOrigin origin) {
    // Creation, Throw and Fault give an empty note because the stack is the exception's own.
    switch (origin) {
    case StackOrigin::None:
        return QStringLiteral("(no call stack could be taken)");
    case StackOrigin::CatchSite:
        return QStringLiteral("(call stack of the place where the exception was caught; "
                              "the place where it was thrown is unknown)");
    case StackOrigin::Creation:
    case StackOrigin::Throw:
    case StackOrigin::Fault:
        break;
    }
    return {};
}

QString CallStackText::line(const SymbolInfo& frame, const Options& options) {
    // The address is padded to 16 hex digits, so the columns line up.
    QString text = hex(frame.address, 16);
    text += QStringLiteral("  ");
    text += frame.hasModule() ? frame.moduleName() : QStringLiteral("?");
    text += QStringLiteral("  ");
    if (frame.hasFunction()) {
        text += frame.function;
        // With address 0x401234 and functionStart 0x401200, this appends " +0x34".
        if (options.relativeAddresses)
            text += QStringLiteral(" +0x%1").arg(frame.address - frame.functionStart, 0, 16);
    } else if (frame.hasModule()) {
        // Without a symbol the module offset is what a developer can look up.
        text += QStringLiteral("? (module offset %1)").arg(hex(frame.address - frame.moduleBase));
    } else {
        text += QStringLiteral("?");
    }
    // A position is shown only with both a file and a positive line, and only the file's name
    // after its last '/'.
    if (!frame.sourceFile.isEmpty() && frame.line > 0) {
        text += QStringLiteral("  %1:%2")
                    .arg(frame.sourceFile.mid(frame.sourceFile.lastIndexOf(u'/') + 1))
                    .arg(frame.line);
        if (options.relativeLines && frame.functionLine > 0) {
            const int delta = frame.line - frame.functionLine;
            text +=
                delta < 0 ? QStringLiteral(" %1").arg(delta) : QStringLiteral(" +%1").arg(delta);
        }
    }
    return text;
}

QString CallStackText::text(const std::vector<SymbolInfo>& frames, const Options& options) {
    QStringList lines;
    lines.reserve(qsizetype(frames.size()));
    for (const SymbolInfo& frame : frames)
        lines.append(line(frame, options));
    return lines.join(u'\n');
}

QString CallStackText::threadText(const ThreadStack& thread, Symbolizer& symbolizer,
                                  const Options& options, long process) {
    QString heading = QStringLiteral("thread %1").arg(thread.tid);
    if (!thread.name.isEmpty())
        heading += QStringLiteral(" \"%1\"").arg(thread.name);
    // A process of 0 means this process; a process's id is also its main thread's id.
    if (thread.tid == (process != 0 ? process : long(getpid())))
        heading += QStringLiteral(" (main thread)");
    heading += u':';
    // A thread that did not answer gets its heading and a note, but no frames.
    if (!thread.answered)
        return heading + QStringLiteral("\n(the thread did not answer; its stack is unknown)");
    // Another thread's first frame is where the signal interrupted it.
    const auto first =
        thread.current ? Symbolizer::Lookup::ReturnAddress : Symbolizer::Lookup::Exact;
    return heading + u'\n' + text(symbolizer.symbolizeStack(thread.frames, first), options);
}

} // namespace rozpakuj::errorreport
