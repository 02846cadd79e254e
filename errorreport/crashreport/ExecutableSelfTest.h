#pragma once

#include <QString>
#include <QtGlobal>

namespace rozpakuj::errorreport::ExecutableSelfTest {

// The checksum the build stamped into this executable's field of our own
// (section ".rozpakuj_crc"); 0 in an executable that was never stamped.
[[nodiscard]] quint32 stampedValue();

// The start-up checksum test of the running executable (`path`: by default
// the file the process runs). True when it passes: field 0, a file that
// cannot be read, or an equal checksum. False when the file was changed after
// the build stamped it (stripped, patched, damaged).
[[nodiscard]] bool passes(const QString& path = QString());

} // namespace rozpakuj::errorreport::ExecutableSelfTest
