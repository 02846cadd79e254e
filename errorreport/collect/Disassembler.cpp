/*
 * Turns an address into a text listing of the function around it. listing asks the symbolizer for
 * the function's start and size, reads those bytes through ProcessMemory and decodes them with
 * decode. It then finds the instruction that covers the address and passes everything to format.
 * format cuts a window of `limit` instructions around the marked one and puts source-line headings
 * between them. The symbolizer is asked again for each listed instruction's source line, so it
 * must describe the same process whose memory is read.
 */
#include "collect/Disassembler.h"

#include "collect/MachineCode.h"
#include "collect/ProcessMemory.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace rozpakuj::errorreport {

namespace {

// Longest function read whole; beyond it the listing reads only up to a
// little after the address.
constexpr std::uint64_t MaxFunctionBytes = 256 * 1024;
// Used when the size is unknown, too large or ends before the target: the read then runs from the
// function's start to 256 bytes past the target.
constexpr std::uint64_t BytesAfterAddress = 256;

// Space-separated hex, e.g. bytes 0x48 0x89 give "48 89".
QString hexBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

std::vector<Disassembler::Instruction> Disassembler::decode(const QByteArray& code,
                                                            std::uintptr_t address) {
    return decodeMachineCode(code, address);
}

QString Disassembler::format(const std::vector<Instruction>& instructions,
                             std::optional<std::size_t> marked, int limit,
                             const std::function<QString(std::uintptr_t)>& sourceLine) {
    std::size_t first = 0;
    std::size_t last = instructions.size(); // one past
    // Example: marked 10, limit 3 gives first 7 and last 14, so indices 7 to 13 are listed. With
    // marked 1, first is clamped to 0 so the unsigned subtraction cannot wrap. With no limit, no
    // mark or a mark out of range, everything is listed.
    if (limit > 0 && marked && *marked < instructions.size()) {
        first = *marked > std::size_t(limit) ? *marked - std::size_t(limit) : 0;
        last = std::min(instructions.size(), *marked + std::size_t(limit) + 1);
    }
    QStringList lines;
    if (first > 0)
        lines.append(QStringLiteral("[...]"));
    QString previousSource;
    for (std::size_t i = first; i < last; ++i) {
        const Instruction& insn = instructions[i];
        // previousSource is also set to an empty result, so a source line that resumes after an
        // instruction without line info is printed again.
        if (sourceLine) {
            const QString source = sourceLine(insn.address);
            if (!source.isEmpty() && source != previousSource)
                lines.append(source);
            previousSource = source;
        }
        // Marker, address padded to 16 hex digits, then bytes left-aligned in 29 columns (ten
        // bytes fill it exactly; longer ones push the text right), then the instruction text. An
        // empty `marked` never equals i.
        lines.append(QStringLiteral("%1 0x%2  %3  %4")
                         .arg(marked == i ? QChar(u'>') : QChar(u' '))
                         .arg(insn.address, 16, 16, QLatin1Char('0'))
                         .arg(hexBytes(insn.bytes), -29)
                         .arg(insn.text));
    }
    if (last < instructions.size())
        lines.append(QStringLiteral("[...]"));
    return lines.join(u'\n');
}

QString Disassembler::listing(std::uintptr_t address, Symbolizer::Lookup lookup,
                              Symbolizer& symbolizer, int limit, int process) {
    if (address == 0)
        return QStringLiteral("(no address to disassemble)");
    const SymbolInfo function = symbolizer.symbolize(address, lookup);
    // Without a known function there is no start to decode from.
    if (!function.hasFunction())
        return QStringLiteral("(the function at 0x%1 is unknown; no listing)").arg(address, 0, 16);
    // A return address follows the call that is the place of interest.
    const std::uintptr_t target =
        lookup == Symbolizer::Lookup::ReturnAddress ? address - 1 : address;
    std::uint64_t size = function.functionSize;
    // Example: start 0x1000, size 0, target 0x1040 gives size 0x40 + 256 = 0x140.
    if (size == 0 || size > MaxFunctionBytes || function.functionStart + size <= target)
        size = target - function.functionStart + BytesAfterAddress;
    // Reached when the target lies more than MaxFunctionBytes past the start, so the fallback size
    // above also grows past the limit.
    if (size > MaxFunctionBytes + BytesAfterAddress)
        return QStringLiteral("(the function %1 is too long to list)").arg(function.function);

    const QByteArray code = ProcessMemory::read(function.functionStart, size, process);
    if (code.isEmpty())
        return QStringLiteral("(the code at 0x%1 cannot be read)")
            .arg(function.functionStart, 0, 16);
    // Decoding starts at the function's start, not at the target, because x86-64 instructions vary
    // in length and only a known boundary keeps the decoder in step.
    const std::vector<Instruction> instructions = decode(code, function.functionStart);
    std::optional<std::size_t> marked;
    // Marks the instruction whose bytes cover the target; for a return address, address - 1 falls
    // on the last byte of the call.
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const Instruction& insn = instructions[i];
        if (target >= insn.address && target < insn.address + std::uintptr_t(insn.bytes.size())) {
            marked = i;
            break;
        }
    }
    if (!marked)
        return QStringLiteral("(the code of %1 cannot be decoded up to 0x%2)")
            .arg(function.function)
            .arg(address, 0, 16);

    const auto sourceLine = [&symbolizer](std::uintptr_t at) {
        const SymbolInfo info = symbolizer.symbolize(at);
        if (info.sourceFile.isEmpty() || info.line <= 0)
            return QString();
        return QStringLiteral("%1:%2")
            .arg(info.sourceFile.mid(info.sourceFile.lastIndexOf(u'/') + 1))
            .arg(info.line);
    };
    const QString heading = function.function + u':';
    return heading + u'\n' + format(instructions, marked, limit, sourceLine);
}

} // namespace rozpakuj::errorreport
