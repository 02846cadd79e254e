/*
 * Returns crash-reporter settings only when a block was loaded or parsed and its `Enabled` flag is
 * true. Both overloads pass their result through enabled(), which turns a disabled block into
 * nullopt and sets `why`.
 */
#include "crashreport/CrashReporterInstall.h"

namespace rozpakuj::errorreport {

namespace {

std::optional<CrashReporterSettings> enabled(std::optional<CrashReporterSettings> settings,
                                             QString* why) {
    // An absent settings object passes through unchanged, so `why` keeps whatever the loader or
    // parser put there.
    if (settings && !settings->Enabled) {
        if (why != nullptr)
            *why = QStringLiteral("Enabled is false");
        return std::nullopt;
    }
    return settings;
}

} // namespace

std::optional<CrashReporterSettings> CrashReporterInstall::settings(QString* why) {
    return enabled(CrashReporterSettings::load(why), why);
}

std::optional<CrashReporterSettings> CrashReporterInstall::settings(QByteArrayView block,
                                                                    QString* why) {
    const auto parsed = SettingsBlock::parse(block, CrashReporterSettings::schema(), why);
    if (!parsed)
        return std::nullopt;
    return enabled(CrashReporterSettings::fromBlock(*parsed), why);
}

} // namespace rozpakuj::errorreport
