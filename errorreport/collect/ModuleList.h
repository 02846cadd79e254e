#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

// The modules (executable and shared libraries) loaded into this process.
namespace ModuleList {

struct Module {
    QString path;
    std::uintptr_t base = 0; // lowest mapped address
    std::uint64_t size = 0;  // from the lowest to the highest mapped byte
};

[[nodiscard]] std::vector<Module> collect();
// One line a module: base, size, path.
[[nodiscard]] QString text(const std::vector<Module>& modules);

} // namespace ModuleList

} // namespace rozpakuj::errorreport
