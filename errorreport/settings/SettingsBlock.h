#pragma once

#include "core/Exception.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

namespace rozpakuj::errorreport {

enum class SettingType { Bool, Integer, Text };

// The C++ type that holds a setting of each type.
template <SettingType> struct SettingValue;
template <> struct SettingValue<SettingType::Bool> { using type = bool; };
template <> struct SettingValue<SettingType::Integer> { using type = qint64; };
template <> struct SettingValue<SettingType::Text> { using type = QString; };

struct SettingKey {
    SettingType type = SettingType::Text;
    bool required = true;
};

// The keys a block may hold, the type each must have and whether it must be
// there. Keys not listed are ignored when a block is read.
using SettingsSchema = QHash<QString, SettingKey>;

// A settings value asked for under a key or type the block does not have.
class ESettingsError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(ESettingsError, Exception)
public:
    using Exception::Exception;
};

// A settings block compiled into the executable: UTF-8 text of "Key=Value"
// lines; blank lines and lines starting with "#" are comments. Values are
// "true"/"false", decimal integers or text; text may hold the escapes \n, \r,
// \t and \\ for line breaks; blanks around keys and values are dropped.
class SettingsBlock {
public:
    // nullopt when the text is not a valid block for `schema`: broken UTF-8,
    // a line without "=", a known key twice, a value of the wrong type, or a
    // key of the schema missing. `error`, when given, says why.
    [[nodiscard]] static std::optional<SettingsBlock>
    parse(QByteArrayView text, const SettingsSchema& schema, QString* error = nullptr);

    // Reads the block stored as the Qt resource `resourcePath` (":/CRASHRPT").
    // A missing resource is an invalid block.
    [[nodiscard]] static std::optional<SettingsBlock>
    load(const QString& resourcePath, const SettingsSchema& schema, QString* error = nullptr);

    [[nodiscard]] bool contains(const QString& key) const { return values_.contains(key); }
    // Throw ESettingsError for a key that the block does not hold or that has
    // another type: that is a programming error, the schema guarantees both.
    [[nodiscard]] bool boolean(const QString& key) const;
    [[nodiscard]] qint64 integer(const QString& key) const;
    [[nodiscard]] QString text(const QString& key) const;
    // The one of the three above that `Kind` names.
    template <SettingType Kind>
    [[nodiscard]] typename SettingValue<Kind>::type value(const QString& key) const {
        if constexpr (Kind == SettingType::Bool)
            return boolean(key);
        else if constexpr (Kind == SettingType::Integer)
            return integer(key);
        else
            return text(key);
    }

private:
    [[nodiscard]] const QVariant& value(const QString& key, SettingType type) const;

    QHash<QString, QVariant> values_;
};

} // namespace rozpakuj::errorreport
