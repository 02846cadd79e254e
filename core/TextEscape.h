#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// One-line text form of any string, for the stored files and settings blocks:
// backslash, line breaks, tab and other control characters become escapes
// (\\ \n \r \t \xHH). unescape() accepts exactly what escape() writes, so a
// parsed and rewritten text keeps its bytes.
namespace rozpakuj::TextEscape {

[[nodiscard]] QString escape(QStringView text);
// nullopt for a raw control character or an escape escape() never writes.
[[nodiscard]] std::optional<QString> unescape(QStringView text);

} // namespace rozpakuj::TextEscape
