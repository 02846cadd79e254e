/*
 * Converts a list of reports to and from a line-based UTF-8 log. The log starts with the header
 * line. Each report is a blank line, then "report", then one "field name<TAB>value" line per
 * field, then each section as "section title" followed by one "| " line per text line, then "end".
 * escape() keeps every value on one line without tabs, so tab and newline can serve as separators.
 * parse() is strict: any deviation from what serialize() writes gives nullopt, while an empty
 * input gives an empty list.
 */
#include "ExceptionLogFormat.h"

#include <QStringDecoder>

namespace rozpakuj::errorreport {

namespace {

constexpr QStringView FieldTag = u"field ";
constexpr QStringView SectionTag = u"section ";
constexpr QStringView LineTag = u"| ";
constexpr QStringView ReportTag = u"report";
constexpr QStringView EndTag = u"end";

// Backslash, newline, carriage return and tab become two-character escapes. Every other control
// character becomes \x followed by two lowercase hex digits, so U+0001 is written as "\x01".
QString escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out;
}

bool isHexDigit(QChar c) {
    // Lowercase only, matching what escape() writes.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

std::optional<QString> unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Raw control characters, tab included, are rejected.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt; // we never write raw control characters
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has no escape letter and makes the text invalid.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i].unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'x': {
            // With i at 'x', the two hex digits are at i + 1 and i + 2, and both must lie inside
            // the text.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            const uint code = text.sliced(i + 1, 2).toUInt(nullptr, 16);
            // Only what escape() writes this way is accepted, so parsing and
            // writing again gives the same bytes.
            if (!(code < 0x20 || code == 0x7f) || code == '\n' || code == '\r' || code == '\t')
                return std::nullopt;
            out += QChar(code);
            // Skips the two hex digits; the loop's ++i then moves past them.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

QByteArray ExceptionLogFormat::serialize(const QList<Report>& reports) {
    QString out = QString::fromLatin1(Header);
    out += u'\n';
    for (const Report& r : reports) {
        // A blank line comes before each report; parse() skips blank lines between reports.
        out += u'\n';
        out += ReportTag;
        out += u'\n';
        for (const auto& f : r.fields) {
            out += FieldTag;
            out += escape(f.name);
            out += u'\t';
            out += escape(f.value);
            out += u'\n';
        }
        for (const auto& s : r.sections) {
            out += SectionTag;
            out += escape(s.title);
            out += u'\n';
            // A text "a\nb" becomes two "| " lines, and an empty text still gives one empty "| "
            // line, which parse() requires of every section.
            for (QStringView line : QStringView(s.text).split(u'\n')) {
                out += LineTag;
                out += escape(line);
                out += u'\n';
            }
        }
        out += EndTag;
        out += u'\n';
    }
    return out.toUtf8();
}

std::optional<QList<Report>> ExceptionLogFormat::parse(QByteArrayView text) {
    // An empty log is read as holding no reports, although serialize() always writes the header.
    if (text.isEmpty())
        return QList<Report>();
    // Stateless decoding of the whole input; any invalid UTF-8 sets hasError and rejects the log.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(text);
    if (decoder.hasError())
        return std::nullopt;

    QList<QStringView> lines = QStringView(decoded).split(u'\n');
    // The text ends in a line break, which leaves one empty piece behind it.
    if (lines.size() < 2 || !lines.constLast().isEmpty())
        return std::nullopt;
    lines.removeLast();
    if (lines.constFirst() != QString::fromLatin1(Header))
        return std::nullopt;

    QList<Report> reports;
    std::optional<Report> current;
    std::optional<QStringList> sectionLines;
    // Joins the collected lines with newlines into the last section's text. A section is only open
    // while a report is open.
    const auto closeSection = [&] {
        if (sectionLines) {
            current->sections.last().text = sectionLines->join(u'\n');
            sectionLines.reset();
        }
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (!current) {
            // Outside a report only blank lines and "report" are allowed.
            if (line.isEmpty())
                continue;
            if (line != ReportTag)
                return std::nullopt;
            current.emplace();
        } else if (line.startsWith(LineTag) && sectionLines) {
            auto piece = unescape(line.sliced(LineTag.size()));
            if (!piece)
                return std::nullopt;
            sectionLines->append(*piece);
        } else if (line.startsWith(FieldTag) && !sectionLines && current->sections.isEmpty()) {
            const QStringView rest = line.sliced(FieldTag.size());
            // The first tab splits name from value; escaped names contain no raw tab, so "field
            // a<TAB>b" gives the name "a" and the value "b".
            const qsizetype tab = rest.indexOf(u'\t');
            if (tab < 0)
                return std::nullopt;
            auto name = unescape(rest.first(tab));
            auto value = unescape(rest.sliced(tab + 1));
            if (!name || !value)
                return std::nullopt;
            current->fields.append({*name, *value});
        } else if (line.startsWith(SectionTag)) {
            if (sectionLines && sectionLines->isEmpty())
                return std::nullopt; // every section has at least one line
            closeSection();
            auto title = unescape(line.sliced(SectionTag.size()));
            if (!title)
                return std::nullopt;
            current->sections.append({*title, {}});
            sectionLines.emplace();
        } else if (line == EndTag) {
            if (sectionLines && sectionLines->isEmpty())
                return std::nullopt;
            closeSection();
            reports.append(std::move(*current));
            current.reset();
        } else {
            return std::nullopt;
        }
    }
    if (current)
        return std::nullopt; // cut off inside a report
    return reports;
}

} // namespace rozpakuj::errorreport
