#pragma once

#include "core/ThrowSite.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

// Hex and ASCII dump of the stack memory at an exception's saved stack
// pointer, 16 bytes a line:
//   00007ffc8a3b1e40  01 00 00 00 ... 00  |................|
namespace StackDump {

inline constexpr std::size_t DefaultBytes = 1024;

// Reads from the saved "RSP" (rounded down to 16 bytes) towards the
// callers' frames; stops where the stack ends. A short note when there is
// no stack pointer or nothing can be read.
[[nodiscard]] QString text(const std::vector<ThrowSite::Register>& registers,
                           std::size_t bytes = DefaultBytes);
// The dump lines of `memory`, which lies at `address`.
[[nodiscard]] QString format(const QByteArray& memory, std::uintptr_t address);

} // namespace StackDump

} // namespace rozpakuj::errorreport
