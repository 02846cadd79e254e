#pragma once

#include <QString>
#include <QStringList>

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

// A link whose body is `head` followed by `parts` (oldest first). When it would be longer than
// `maxLength`, whole parts are dropped from the oldest end and `cutMarker` stands on a line
// of its own between `head` and what is kept, so the newest part arrives whole; only when the
// newest part alone does not fit is it, the only part left, cut at its end as build() does.
[[nodiscard]] QString buildKeepingNewest(const QString& recipient, const QString& subject,
                                         const QString& head, const QStringList& parts,
                                         const QString& cutMarker, KeyStyle style = KeyStyle::Lower,
                                         qsizetype maxLength = DefaultMaxLength);

// One piece of a body for buildDroppingParts().
struct Part {
    QString text;
    // 0: always kept whole. Otherwise the order in which pieces go when the link is too long:
    // 1 first, then 2, ...; among equals the later piece first.
    int dropOrder = 0;
};

// A link whose body is `parts` in order. When it would be longer than `maxLength`, whole
// pieces are left out in their drop order until it fits, and `cutMarker` (followed by a line
// break when more follows) stands once where each run of left-out pieces was. The droppable
// piece that would go last is cut at its end instead, with the marker behind it, when that
// makes the link fit; only when the pieces always kept do not fit alone is the body cut at its
// end as build() does.
[[nodiscard]] QString buildDroppingParts(const QString& recipient, const QString& subject,
                                         const QList<Part>& parts, const QString& cutMarker,
                                         KeyStyle style = KeyStyle::Lower,
                                         qsizetype maxLength = DefaultMaxLength);

[[nodiscard]] QString encode(const QString& text);

} // namespace MailtoUrl

} // namespace rozpakuj::errorreport
