#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace rozpakuj::errorreport {

// Reads a process's memory through the kernel (this process's by default, or
// another's that we may trace, such as a crashed one), so that an unmapped
// or unreadable address yields fewer bytes instead of a fault.
namespace ProcessMemory {

// The readable bytes from `address` on, up to `size`; stops at the first
// page that cannot be read (empty when the first one cannot).
[[nodiscard]] QByteArray read(std::uintptr_t address, std::size_t size, int process = 0);

} // namespace ProcessMemory

} // namespace rozpakuj::errorreport
