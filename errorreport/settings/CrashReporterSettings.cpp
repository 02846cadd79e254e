/*
 * Turns the compiled-in settings block into a CrashReporterSettings. The key list macro generates
 * a schema of typed keys; load() reads the block against that schema, and fromBlock() copies each
 * key's typed value into the member of the same name. Two helpers split pipe-separated texts.
 */
#include "settings/CrashReporterSettings.h"

namespace rozpakuj::errorreport {

const SettingsSchema& CrashReporterSettings::schema() {
    // Built once, on the first call. Every key is inserted with its type and the flag true.
    static const SettingsSchema keys = [] {
        SettingsSchema s;
#define ROZPAKUJ_SCHEMA_ENTRY(kind, key) s.insert(QStringLiteral(#key), {SettingType::kind, true});
        ROZPAKUJ_CRASHRPT_KEYS(ROZPAKUJ_SCHEMA_ENTRY)
#undef ROZPAKUJ_SCHEMA_ENTRY
        return s;
    }();
    return keys;
}

CrashReporterSettings CrashReporterSettings::fromBlock(const SettingsBlock& block) {
    CrashReporterSettings s;
#define ROZPAKUJ_READ_SETTING(kind, key)                                                           \
    s.key = block.value<SettingType::kind>(QStringLiteral(#key));
    ROZPAKUJ_CRASHRPT_KEYS(ROZPAKUJ_READ_SETTING)
#undef ROZPAKUJ_READ_SETTING
    return s;
}

std::optional<CrashReporterSettings> CrashReporterSettings::load(QString* error) {
    const auto block = SettingsBlock::load(QString::fromLatin1(ResourcePath), schema(), error);
    if (!block)
        return std::nullopt;
    return fromBlock(*block);
}

QStringList CrashReporterSettings::pluginNames() const {
    // Empty parts are dropped: "a||b|" gives a and b.
    return Plugins.split(u'|', Qt::SkipEmptyParts);
}

std::optional<AssistantDefinition> CrashReporterSettings::assistant(const QString& name) const {
    // Only one assistant is defined; further Assistant<n> keys would be listed here.
    for (const QString& definition : {Assistant1}) {
        const QStringList parts = definition.split(u'|');
        // Fewer than two parts is no definition. "Help|Title" matches with no pages, and the first
        // match wins.
        if (parts.size() >= 2 && parts.constFirst() == name)
            return AssistantDefinition{parts.at(0), parts.at(1), parts.mid(2)};
    }
    return std::nullopt;
}

} // namespace rozpakuj::errorreport
