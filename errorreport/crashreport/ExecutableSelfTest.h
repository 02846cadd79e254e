#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace rozpakuj::errorreport::ExecutableSelfTest {

// The checksum the build stamped into this executable's field of our own
// (section ".rozpakuj_crc"); 0 in an executable that was never stamped.
[[nodiscard]] quint32 stampedValue();

// The start-up checksum test of the running executable. `stamped` is the
// value the build stamped (by default the one loaded with this executable),
// `path` its file (by default the file the process runs). True when it
// passes: nothing stamped, a file that cannot be opened, or an equal
// checksum. False when the file was changed after the build stamped it
// (stripped, patched, cut short: the field may be gone with its headers).
[[nodiscard]] bool passes(const QString& path = QString(),
                          std::optional<quint32> stamped = std::nullopt);

} // namespace rozpakuj::errorreport::ExecutableSelfTest
