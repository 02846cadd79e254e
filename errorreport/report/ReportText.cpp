#include "report/ReportText.h"

namespace rozpakuj::errorreport {

namespace {

constexpr QStringView Eol = u"\r\n";
// Every report begins with this field, and a reader of the report file takes a line that
// begins with it for the start of a report.
constexpr QStringView StartField = u"date/time";

void appendLines(QString& out, QStringView text, QStringView firstPrefix, QStringView restPrefix) {
    bool first = true;
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView prefix = first ? firstPrefix : restPrefix;
        out += prefix;
        // Free text (a user's description, a quoted message) must never look like
        // the start of a report: such a line is written with one leading blank.
        if (prefix.isEmpty() && line.startsWith(StartField))
            out += u' ';
        out += line;
        out += Eol;
        first = false;
    }
}

} // namespace

QStringList ReportText::renderPieces(const Report& report) {
    qsizetype width = 0;
    for (const auto& f : report.fields)
        width = std::max(width, f.name.size());
    const QString indent(width + 2, u' ');

    QStringList pieces;
    QString& header = pieces.emplace_back();
    for (const auto& f : report.fields)
        appendLines(header, f.value, f.name.leftJustified(width) + QStringLiteral(": "), indent);
    for (const auto& s : report.sections) {
        QString& out = pieces.emplace_back();
        out += Eol;
        out += s.title + u':';
        out += Eol;
        if (!s.text.isEmpty())
            appendLines(out, s.text, {}, {});
    }
    // The caller adds the separator; no trailing line break of our own.
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        if (pieces[i].isEmpty())
            continue;
        if (pieces[i].endsWith(Eol))
            pieces[i].chop(Eol.size());
        break;
    }
    return pieces;
}

QString ReportText::render(const Report& report) {
    return renderPieces(report).join(QString());
}

QList<ReportField> ReportText::parseHeader(QStringView text) {
    QList<ReportField> fields;
    qsizetype valueColumn = -1; // column of the last field's value, for continuation lines
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Only a truly empty line ends the header: an empty line inside a
        // value is written as its indent.
        if (line.isEmpty())
            break;
        if (line.front().isSpace()) {
            if (valueColumn > 0 && line.size() >= valueColumn &&
                line.left(valueColumn).trimmed().isEmpty()) {
                fields.last().value += u'\n' + line.mid(valueColumn).toString();
                continue;
            }
            valueColumn = -1;
            continue;
        }
        const qsizetype sep = line.indexOf(u": ");
        if (sep <= 0) {
            valueColumn = -1;
            continue;
        }
        fields.append({line.left(sep).trimmed().toString(), line.mid(sep + 2).toString()});
        valueColumn = sep + 2;
    }
    return fields;
}

} // namespace rozpakuj::errorreport
