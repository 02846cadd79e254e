#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rozpakuj {

// The whole file; nullopt when it cannot be opened (a missing file included).
[[nodiscard]] std::optional<QByteArray> readFile(const QString& path);

// The whole file; empty when there is no file, nullopt when there is one that
// cannot be read (a stored file must not be taken for empty then).
[[nodiscard]] std::optional<QByteArray> readIfExists(const QString& path);

} // namespace rozpakuj
