#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the first bytes of an archive (after decompression) say about it,
// read before anything is sent so that a file the engine cannot restore is
// refused before a database file exists.
namespace rozpakuj::BackupHeader {

// How many leading bytes refusal() needs to decide.
inline constexpr int LeadingSize = 4096;

// Why `leading` (the archive's first bytes) cannot be restored by an engine
// that reads backup formats up to `newestFormat`, in the user's words naming
// `shownPath`; nothing when it can.
[[nodiscard]] std::optional<QString> refusal(const QByteArray& leading, int newestFormat,
                                             const QString& shownPath);

// The newest backup format the server whose version string (the service's
// isc_info_svc_server_version reply, e.g. "LI-V3.0.11.33703 Firebird 3.0")
// is `serverVersion` reads.
[[nodiscard]] int newestFormatRead(const QString& serverVersion);

} // namespace rozpakuj::BackupHeader
