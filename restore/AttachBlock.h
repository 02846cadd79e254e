#pragma once

#include <QByteArray>
#include <QStringList>

namespace rozpakuj {

// The parameter block of a service attach, built from "name=value" lines.
// Throws EFIBClientError for an unknown name or a value or block too long.
namespace AttachBlock {

enum class FileNames {
    SystemCodePage, // the client converts names from the system code page
    Utf8,           // names are sent as UTF-8 and must not be converted
};

inline constexpr int MaxValueLength = 255;
inline constexpr int MaxLength = 65535;

// The name of a "name=value" line as compared: lower case, trimmed, without
// a leading "isc_spb_".
[[nodiscard]] QString paramName(const QString& line);

// Lines are split at their first "="; names are compared without case,
// after dropping a leading "isc_spb_"; lines with a blank name are skipped.
// Throws EFIBClientError for an unknown name or a value or block too long;
// the texts never quote a value, which may be a password.
// `connectTimeout`: seconds the client waits for a server's answer when it
// connects, 0 for the client's own limit.
[[nodiscard]] QByteArray build(const QStringList& params, FileNames fileNames,
                               int connectTimeout = 0);

// The same login as the parameter block of a database attach (names sent as
// UTF-8), for attaching to exactly one database file on a server.
[[nodiscard]] QByteArray buildForDatabase(const QStringList& params);

} // namespace AttachBlock

} // namespace rozpakuj
