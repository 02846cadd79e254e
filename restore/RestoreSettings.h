#pragma once

#include <QString>
#include <QStringList>

namespace rozpakuj {

// Where the service login comes from: the environment variables ISC_USER and
// ISC_PASSWORD when set, otherwise the settings file installed beside the
// executable ("name=value" lines; blank lines and lines starting with "#"
// are ignored).
class RestoreSettings {
public:
    static constexpr const char* FileName = "rozpakuj-restore.conf";

    // FileName in the executable's folder.
    [[nodiscard]] static QString defaultPath();

    // The Params lines for the restore service. A missing or unreadable file is
    // an error only when the environment does not supply both values; then
    // EFIBClientError names the file.
    [[nodiscard]] static QStringList load(const QString& path);
};

} // namespace rozpakuj
