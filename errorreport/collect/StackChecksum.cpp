/*
 * Computes the report's three stack checksums with a table-driven CRC-32. Each frame becomes a key
 * made of its module's file name and its hexadecimal offset. The keys are fed one after another
 * into one running checksum, first for the failing thread and then for the others.
 */
#include "collect/StackChecksum.h"

#include <array>

namespace rozpakuj::errorreport {

namespace {

constexpr std::array<std::uint32_t, 256> crcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// A frame outside any module counts as "?"; the trailing newline keeps each frame's key apart from
// the next one in the running checksum.
QByteArray frameKey(const SymbolInfo& frame) {
    if (!frame.hasModule())
        return QByteArrayLiteral("?\n");
    return frame.moduleName().toUtf8() + '+' +
           QByteArray::number(qulonglong(frame.address - frame.moduleBase), 16) + '\n';
}

} // namespace

std::uint32_t StackChecksum::crc32(QByteArrayView data, std::uint32_t crc) {
    // Inverting before and after lets a result be passed back in as `crc` and continue as if the
    // data had been joined, which ofStack and of rely on.
    crc = ~crc;
    for (const char byte : data)
        crc = crcTable[(crc ^ std::uint8_t(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t StackChecksum::ofStack(const std::vector<SymbolInfo>& frames, std::uint32_t crc) {
    for (const SymbolInfo& frame : frames)
        crc = crc32(frameKey(frame), crc);
    return crc;
}

StackChecksum::Checksums
StackChecksum::of(const std::vector<SymbolInfo>& failingThread,
                  const std::vector<std::vector<SymbolInfo>>& otherThreads) {
    Checksums sums;
    // An empty failing stack gives a place checksum of 0.
    sums.place = failingThread.empty() ? 0 : crc32(frameKey(failingThread.front()));
    sums.thread = ofStack(failingThread);
    sums.allThreads = sums.thread;
    for (const auto& stack : otherThreads)
        sums.allThreads = ofStack(stack, sums.allThreads);
    return sums;
}

QString StackChecksum::text(std::uint32_t checksum) {
    return QStringLiteral("$%1").arg(checksum, 8, 16, QLatin1Char('0')).toUpper();
}

QString StackChecksum::Checksums::text() const {
    return QStringLiteral("%1, %2, %3")
        .arg(StackChecksum::text(place), StackChecksum::text(thread),
             StackChecksum::text(allThreads));
}

} // namespace rozpakuj::errorreport
