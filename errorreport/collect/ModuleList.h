#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

// The modules (executable and shared libraries) loaded into this process.
class ModuleList {
public:
    struct Module {
        QString path;
        std::uintptr_t base = 0; // lowest mapped address
        std::uint64_t size = 0;  // from the lowest to the highest mapped byte
    };

    [[nodiscard]] static std::vector<Module> collect();
    // One line a module: base, size, path.
    [[nodiscard]] static QString text(const std::vector<Module>& modules);
};

} // namespace rozpakuj::errorreport
