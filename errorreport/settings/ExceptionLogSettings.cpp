/*
 * Builds the exception log's settings from a compiled-in settings block. schema() lists every key
 * of ROZPAKUJ_EXCLOG_KEYS as required, plus Text0 to Text157 as optional. load() reads and checks
 * the resource against that schema, and fromBlock() copies each value into its member and each
 * text present into `texts`. A block parsed against schema() holds every required key with its
 * type, so fromBlock's typed reads find each one.
 */
#include "settings/ExceptionLogSettings.h"

#include "core/ProgramIdentity.h"

namespace rozpakuj::errorreport {

namespace {

QString textKey(int n) {
    return QStringLiteral("Text%1").arg(n);
}

} // namespace

const SettingsSchema& ExceptionLogSettings::schema() {
    // Built once on the first call; C++ runs the initialization of a function-local static only
    // once, even across threads.
    static const SettingsSchema keys = [] {
        SettingsSchema s;
#define ROZPAKUJ_SCHEMA_ENTRY(kind, key, member)                                                   \
    s.insert(QStringLiteral(#key), {SettingType::kind, true});
        ROZPAKUJ_EXCLOG_KEYS(ROZPAKUJ_SCHEMA_ENTRY)
#undef ROZPAKUJ_SCHEMA_ENTRY
        for (int n = 0; n < TextCount; ++n)
            s.insert(textKey(n), {SettingType::Text, false});
        return s;
    }();
    return keys;
}

ExceptionLogSettings ExceptionLogSettings::fromBlock(const SettingsBlock& b) {
    ExceptionLogSettings s;
#define ROZPAKUJ_READ_SETTING(kind, key, member)                                                   \
    s.member = b.value<SettingType::kind>(QStringLiteral(#key));
    ROZPAKUJ_EXCLOG_KEYS(ROZPAKUJ_READ_SETTING)
#undef ROZPAKUJ_READ_SETTING
    for (int n = 0; n < TextCount; ++n) {
        // The texts are optional in the schema, so only the worded ones get an entry; text() gives
        // an empty string for the rest.
        if (b.contains(textKey(n)))
            s.texts.insert(n, b.text(textKey(n)));
    }
    return s;
}

std::optional<ExceptionLogSettings> ExceptionLogSettings::load(QString* error) {
    const auto block = SettingsBlock::load(QString::fromLatin1(ResourcePath), schema(), error);
    if (!block)
        return std::nullopt;
    return fromBlock(*block);
}

QString ExceptionLogSettings::logFileNameFor(const QString& executableBaseName) const {
    // The copy is needed because replace() works in place and this method is const. For example,
    // "%basename%.elf" with "app" gives "app.elf".
    return QString(logFileName).replace(QLatin1String("%basename%"), executableBaseName);
}

QString ExceptionLogSettings::mailSubjectFor(const QString& executableFileName) const {
    return expandProgramName(mailSubject, executableFileName);
}

} // namespace rozpakuj::errorreport
