#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// A "mailto:" link: recipient, "?subject=", "&body=", each UTF-8 and
// percent-encoded (everything but letters, digits and "-._~"; "@" is kept in
// the recipient). Line breaks in the body are sent as CR LF.
//
// Mail programs and the desktop's launcher cut or refuse very long links, so a
// body that would make the link longer than `maxLength` characters is cut at a
// character boundary and `cutMarker` is appended to it.
namespace MailtoUrl {

enum class KeyStyle {
    Lower,       // "?subject=...&body=..."
    Capitalised, // "?Subject=...&Body=..."
};

inline constexpr qsizetype DefaultMaxLength = 32000;

[[nodiscard]] QString build(const QString& recipient, const QString& subject, const QString& body,
                            const QString& cutMarker, KeyStyle style = KeyStyle::Lower,
                            qsizetype maxLength = DefaultMaxLength);

[[nodiscard]] QString encode(const QString& text);

} // namespace MailtoUrl

} // namespace rozpakuj::errorreport
