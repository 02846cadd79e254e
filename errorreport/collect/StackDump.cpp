/*
 * Turns stack memory into the report's hex dump. text finds the saved RSP among the captured
 * registers and reads from there through ProcessMemory, which stops at the first unreadable page.
 * format then lays out 16 bytes a line.
 */
#include "collect/StackDump.h"

#include "collect/ProcessMemory.h"

#include <QStringList>

#include <cstring>

namespace rozpakuj::errorreport {

QString StackDump::format(const QByteArray& memory, std::uintptr_t address) {
    constexpr qsizetype PerLine = 16;
    QStringList lines;
    for (qsizetype at = 0; at < memory.size(); at += PerLine) {
        const QByteArray chunk = memory.mid(at, PerLine);
        QString hex = QString::fromLatin1(chunk.toHex(' '));
        // Pads the hex column to 47 characters so a short last line keeps the ASCII column
        // aligned; 5 bytes give 14 characters plus 33 blanks.
        hex = hex.leftJustified(PerLine * 3 - 1, u' ');
        QString ascii;
        for (const char c : chunk)
            ascii += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'.');
        lines.append(QStringLiteral("%1  %2  |%3|")
                         .arg(address + std::uintptr_t(at), 16, 16, QLatin1Char('0'))
                         .arg(hex, ascii));
    }
    return lines.join(u'\n');
}

QString StackDump::text(const std::vector<ThrowSite::Register>& registers, std::size_t bytes) {
    std::uintptr_t stackPointer = 0;
    for (const ThrowSite::Register& r : registers)
        if (std::strcmp(r.name, "RSP") == 0)
            stackPointer = std::uintptr_t(r.value);
    if (stackPointer == 0)
        return QStringLiteral("(no stack pointer was captured)");
    // Rounding down may include up to 15 bytes below the stack pointer: 0x7ffc8a3b1e4c starts the
    // dump at 0x7ffc8a3b1e40.
    const std::uintptr_t start = stackPointer & ~std::uintptr_t(15);
    const QByteArray memory = ProcessMemory::read(start, bytes);
    if (memory.isEmpty())
        return QStringLiteral("(the stack at 0x%1 cannot be read)").arg(start, 0, 16);
    return format(memory, start);
}

} // namespace rozpakuj::errorreport
