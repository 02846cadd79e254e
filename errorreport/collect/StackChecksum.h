#pragma once

#include "collect/SymbolInfo.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

// CRC-32 checksums that identify a failure across runs: each frame counts as
// its module's file name and its offset inside the module, so address-space
// randomisation does not change them.
namespace StackChecksum {

struct Checksums {
    std::uint32_t place = 0;      // the place of the exception (first frame)
    std::uint32_t thread = 0;     // the failing thread's stack
    std::uint32_t allThreads = 0; // the failing thread's stack, then every other one's
    // "$XXXXXXXX, $XXXXXXXX, $XXXXXXXX"
    [[nodiscard]] QString text() const;
};

[[nodiscard]] std::uint32_t crc32(QByteArrayView data, std::uint32_t crc = 0);
[[nodiscard]] std::uint32_t ofStack(const std::vector<SymbolInfo>& frames, std::uint32_t crc = 0);
[[nodiscard]] Checksums of(const std::vector<SymbolInfo>& failingThread,
                           const std::vector<std::vector<SymbolInfo>>& otherThreads);
// "$" and eight upper-case hexadecimal digits.
[[nodiscard]] QString text(std::uint32_t checksum);

} // namespace StackChecksum

} // namespace rozpakuj::errorreport
