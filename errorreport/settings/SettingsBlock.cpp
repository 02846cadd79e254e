/*
 * Reads "Key=Value" settings blocks. load() opens a Qt resource, registering the library's
 * resources once first, and passes its bytes to parse(). parse() decodes UTF-8, converts each
 * known key's value to its schema type, and rejects duplicate keys and missing required ones.
 * Every rejection goes through fail(), which logs it and fills the optional error text. The typed
 * getters then read values_ through the private value(), which throws ESettingsError for an absent
 * key or a wrong stored type.
 */
#include "settings/SettingsBlock.h"

#include "settings/Log.h"

#include "core/TextEscape.h"

#include <QFile>
#include <QStringDecoder>

// Resources of a static library are registered only when something refers to
// them; Q_INIT_RESOURCE has to stand outside any namespace.
static void initSettingsBlockResources() {
    Q_INIT_RESOURCE(settingsblocks);
}

namespace rozpakuj::errorreport {

namespace {

bool fail(QString* error, const QString& why) {
    qCDebug(settingsLog) << "invalid settings block:" << why;
    if (error)
        *error = why;
    return false;
}

std::optional<QVariant> convert(QStringView raw, SettingType type) {
    switch (type) {
    case SettingType::Bool:
        // Only the exact lowercase words count, so "True", "1" or "yes" is a bad value.
        if (raw == u"true")
            return QVariant(true);
        if (raw == u"false")
            return QVariant(false);
        return std::nullopt;
    case SettingType::Integer: {
        bool ok = false;
        const qint64 v = raw.toLongLong(&ok, 10);
        // toLongLong accepts blanks around the digits; a value must be digits alone.
        if (!ok || raw.isEmpty() || raw.front().isSpace() || raw.back().isSpace())
            return std::nullopt;
        return QVariant(v);
    }
    case SettingType::Text:
        // Text is unescaped here, so a bad escape sequence rejects the whole block.
        if (auto text = TextEscape::unescape(raw))
            return QVariant(*text);
        return std::nullopt;
    }
    // Reached only for a SettingType value outside the three enumerators.
    return std::nullopt;
}

} // namespace

std::optional<SettingsBlock> SettingsBlock::parse(QByteArrayView text, const SettingsSchema& schema,
                                                  QString* error) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(text);
    // One decoding pass over the whole input, so a single invalid byte anywhere rejects the block
    // before any line is read.
    if (decoder.hasError()) {
        fail(error, QStringLiteral("not UTF-8"));
        return std::nullopt;
    }

    SettingsBlock block;
    int lineNo = 0;
    for (QStringView line : QStringView(decoded).split(u'\n')) {
        ++lineNo;
        // Strips the "\r" of "\r\n" line ends, so files with either ending parse alike.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        // Searches for the first "=", so a value may itself hold "=": "A=b=c" gives key "A" and
        // value "b=c".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            fail(error, QStringLiteral("line %1: no \"=\"").arg(lineNo));
            return std::nullopt;
        }
        const QString key = line.left(eq).trimmed().toString();
        const auto spec = schema.constFind(key);
        // Unknown keys are skipped before the duplicate check, so an unknown key repeated is no
        // error.
        if (spec == schema.cend())
            continue;
        if (block.values_.contains(key)) {
            fail(error, QStringLiteral("line %1: %2 given twice").arg(lineNo).arg(key));
            return std::nullopt;
        }
        auto value = convert(line.mid(eq + 1).trimmed(), spec->type);
        if (!value) {
            fail(error, QStringLiteral("line %1: bad value for %2").arg(lineNo).arg(key));
            return std::nullopt;
        }
        block.values_.insert(key, *value);
    }
    // Checked after all lines, so keys may come in any order. The key named is the first missing
    // one in hash order, not in file order.
    for (auto it = schema.cbegin(); it != schema.cend(); ++it) {
        if (it->required && !block.values_.contains(it.key())) {
            fail(error, QStringLiteral("%1 missing").arg(it.key()));
            return std::nullopt;
        }
    }
    return block;
}

std::optional<SettingsBlock> SettingsBlock::load(const QString& resourcePath,
                                                 const SettingsSchema& schema, QString* error) {
    // The comma expression runs the registration exactly once, on the first load, through static
    // initialization.
    static const bool registered = (initSettingsBlockResources(), true);
    Q_UNUSED(registered);
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("%1 not found").arg(resourcePath));
        return std::nullopt;
    }
    return parse(file.readAll(), schema, error);
}

const QVariant& SettingsBlock::value(const QString& key, SettingType type) const {
    // Indexed by the enum's value, which relies on the order Bool, Integer, Text matching these
    // three entries.
    static const QMetaType::Type wanted[] = {QMetaType::Bool, QMetaType::LongLong,
                                             QMetaType::QString};
    const auto it = values_.constFind(key);
    // The stored type must match exactly: a bool asked for as an integer throws rather than
    // converting.
    if (it == values_.cend() || it->typeId() != wanted[static_cast<int>(type)])
        throw ESettingsError(QStringLiteral("no setting %1 of the asked type").arg(key));
    return *it;
}

bool SettingsBlock::boolean(const QString& key) const {
    return value(key, SettingType::Bool).toBool();
}

qint64 SettingsBlock::integer(const QString& key) const {
    return value(key, SettingType::Integer).toLongLong();
}

QString SettingsBlock::text(const QString& key) const {
    return value(key, SettingType::Text).toString();
}

} // namespace rozpakuj::errorreport
