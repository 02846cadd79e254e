#pragma once

#include "settings/CrashReporterSettings.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// Whether the crash reporter is installed at start-up: only with a valid
// settings block whose `Enabled` is true. Otherwise the program runs without
// it and no exception is ever taken by it.
class CrashReporterInstall {
public:
    // The compiled-in block ":/CRASHRPT".
    [[nodiscard]] static std::optional<CrashReporterSettings> settings(QString* why = nullptr);
    // A block given as text.
    [[nodiscard]] static std::optional<CrashReporterSettings> settings(QByteArrayView block,
                                                                       QString* why = nullptr);

private:
    [[nodiscard]] static std::optional<CrashReporterSettings>
    enabled(std::optional<CrashReporterSettings> settings, QString* why);
};

} // namespace rozpakuj::errorreport
