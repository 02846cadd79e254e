#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace rozpakuj::errorreport {

// Reads this process's own memory through the kernel, so that an unmapped or
// unreadable address yields fewer bytes instead of a fault.
namespace ProcessMemory {

// The readable bytes from `address` on, up to `size`; stops at the first
// page that cannot be read (empty when the first one cannot).
[[nodiscard]] QByteArray read(std::uintptr_t address, std::size_t size);

} // namespace ProcessMemory

} // namespace rozpakuj::errorreport
