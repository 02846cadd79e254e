#pragma once

#include "settings/CrashReporterSettings.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// Whether the crash reporter is installed at start-up: only with a valid
// settings block whose `Enabled` is true. Otherwise the program runs without
// it and no exception is ever taken by it.
namespace CrashReporterInstall {

// The compiled-in block ":/CRASHRPT".
[[nodiscard]] std::optional<CrashReporterSettings> settings(QString* why = nullptr);
// A block given as text.
[[nodiscard]] std::optional<CrashReporterSettings> settings(QByteArrayView block,
                                                            QString* why = nullptr);

} // namespace CrashReporterInstall

} // namespace rozpakuj::errorreport
