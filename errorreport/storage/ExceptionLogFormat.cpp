#include "storage/ExceptionLogFormat.h"

#include "core/TextEscape.h"

#include <QStringDecoder>

namespace rozpakuj::errorreport {

namespace {

constexpr QStringView FieldTag = u"field ";
constexpr QStringView SectionTag = u"section ";
constexpr QStringView LineTag = u"| ";
constexpr QStringView ReportTag = u"report";
constexpr QStringView EndTag = u"end";

} // namespace

QByteArray ExceptionLogFormat::serialize(const QList<Report>& reports) {
    QString out = QString::fromLatin1(Header);
    out += u'\n';
    for (const Report& r : reports) {
        out += u'\n';
        out += ReportTag;
        out += u'\n';
        for (const auto& f : r.fields) {
            out += FieldTag;
            out += TextEscape::escape(f.name);
            out += u'\t';
            out += TextEscape::escape(f.value);
            out += u'\n';
        }
        for (const auto& s : r.sections) {
            out += SectionTag;
            out += TextEscape::escape(s.title);
            out += u'\n';
            for (QStringView line : QStringView(s.text).split(u'\n')) {
                out += LineTag;
                out += TextEscape::escape(line);
                out += u'\n';
            }
        }
        out += EndTag;
        out += u'\n';
    }
    return out.toUtf8();
}

std::optional<QList<Report>> ExceptionLogFormat::parse(QByteArrayView text) {
    if (text.isEmpty())
        return QList<Report>();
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
    const auto closeSection = [&] {
        if (sectionLines) {
            current->sections.last().text = sectionLines->join(u'\n');
            sectionLines.reset();
        }
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        if (!current) {
            if (line.isEmpty())
                continue;
            if (line != ReportTag)
                return std::nullopt;
            current.emplace();
        } else if (line.startsWith(LineTag) && sectionLines) {
            auto piece = TextEscape::unescape(line.sliced(LineTag.size()));
            if (!piece)
                return std::nullopt;
            sectionLines->append(*piece);
        } else if (line.startsWith(FieldTag) && !sectionLines && current->sections.isEmpty()) {
            const QStringView rest = line.sliced(FieldTag.size());
            const qsizetype tab = rest.indexOf(u'\t');
            if (tab < 0)
                return std::nullopt;
            auto name = TextEscape::unescape(rest.first(tab));
            auto value = TextEscape::unescape(rest.sliced(tab + 1));
            if (!name || !value)
                return std::nullopt;
            current->fields.append({*name, *value});
        } else if (line.startsWith(SectionTag)) {
            if (sectionLines && sectionLines->isEmpty())
                return std::nullopt; // every section has at least one line
            closeSection();
            auto title = TextEscape::unescape(line.sliced(SectionTag.size()));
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
