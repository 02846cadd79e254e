#pragma once

#include <QStringList>

#include <optional>

namespace rozpakuj {

// Reads the header statistics printed by the service manager.
class DatabaseHeader {
public:
    // The value of the "Attributes" line, simplified; nothing when missing.
    [[nodiscard]] static std::optional<QString> attributes(const QStringList& lines);
    // Online means an "Attributes" line naming neither shutdown nor maintenance.
    [[nodiscard]] static bool isOnline(const QStringList& lines);
};

} // namespace rozpakuj
