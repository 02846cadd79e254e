#pragma once

#include <QStringList>

#include <optional>

namespace rozpakuj {

// Reads the header statistics printed by the service manager.
namespace DatabaseHeader {

// The value of the "Attributes" line, simplified; nothing when missing.
[[nodiscard]] std::optional<QString> attributes(const QStringList& lines);
// Online means an "Attributes" line naming neither shutdown nor maintenance.
[[nodiscard]] bool isOnline(const QStringList& lines);

} // namespace DatabaseHeader

} // namespace rozpakuj
