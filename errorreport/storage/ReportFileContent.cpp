#include "storage/ReportFileContent.h"

#include "report/ReportText.h"

namespace rozpakuj::errorreport {

namespace {

const QString CallstackCrc = QStringLiteral("callstack crc");
const QString Count = QStringLiteral("count");

bool startsReport(QByteArrayView content, qsizetype at) {
    static constexpr QByteArrayView Name = "date/time";
    if (!content.sliced(at).startsWith(Name))
        return false;
    for (qsizetype i = at + Name.size(); i < content.size(); ++i) {
        const char c = content[i];
        if (c == ':')
            return true;
        if (c != ' ')
            return false;
    }
    return false;
}

QString fieldOf(const QList<ReportField>& fields, const QString& name) {
    for (const auto& f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

QStringList firstTwoChecksums(const QString& value) {
    QStringList sums;
    for (const QString& part : value.split(u',')) {
        sums.append(part.trimmed());
        if (sums.size() == 2)
            break;
    }
    return sums;
}

void setCount(Report& report, int count) {
    report.fields.removeIf([](const ReportField& f) { return f.name == Count; });
    qsizetype at = report.fields.size();
    for (qsizetype i = 0; i < report.fields.size(); ++i) {
        if (report.fields[i].name == CallstackCrc) {
            at = i + 1;
            break;
        }
    }
    report.fields.insert(at, {Count, QString::number(count)});
}

} // namespace

QList<qsizetype> ReportFileContent::reportStarts(QByteArrayView content) {
    QList<qsizetype> starts;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = content.indexOf(QByteArrayView("date/time"), from);
        if (at < 0)
            break;
        if ((at == 0 || content[at - 1] == '\n') && startsReport(content, at))
            starts.append(at);
        from = at + 1;
    }
    return starts;
}

bool ReportFileContent::isRepeat(const QList<ReportField>& stored, const Report& report) {
    const QStringList mine = firstTwoChecksums(report.field(CallstackCrc));
    const QStringList theirs = firstTwoChecksums(fieldOf(stored, CallstackCrc));
    if (mine.size() < 2 || mine.contains(QString()) || mine != theirs)
        return false;
    for (const char* name : {"executable", "current module", "exception class", "version"}) {
        const QString key = QString::fromLatin1(name);
        if (fieldOf(stored, key) != report.field(key))
            return false;
    }
    return true;
}

QByteArray ReportFileContent::merge(QByteArrayView oldContent, Report& report,
                                    const Options& options) {
    QByteArray rest;
    if (options.append) {
        rest = oldContent.toByteArray();
        if (options.noDuplicates) {
            const QList<qsizetype> starts = reportStarts(rest);
            for (qsizetype i = starts.size() - 1; i >= 0; --i) {
                const qsizetype begin = starts[i];
                const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : rest.size();
                const QByteArrayView chunk = QByteArrayView(rest).sliced(begin, end - begin);
                // The header ends at the first empty line; decoding more is wasted work.
                qsizetype headerEnd = chunk.indexOf(QByteArrayView("\n\r\n"));
                const qsizetype lf = chunk.indexOf(QByteArrayView("\n\n"));
                if (headerEnd < 0 || (lf >= 0 && lf < headerEnd))
                    headerEnd = lf;
                const QString header =
                    QString::fromUtf8(headerEnd < 0 ? chunk : chunk.first(headerEnd));
                const QList<ReportField> fields = ReportText::parseHeader(header);
                if (!isRepeat(fields, report))
                    continue;
                bool ok = false;
                const int stored = fieldOf(fields, Count).trimmed().toInt(&ok);
                setCount(report, (ok && stored >= 1 && stored < INT_MAX ? stored : 1) + 1);
                rest.remove(begin, end - begin);
                break;
            }
        }
        if (options.sizeLimit > 0 && oldContent.size() > options.sizeLimit) {
            const qsizetype target = options.sizeLimit - options.sizeLimit / 4;
            for (qsizetype start : reportStarts(rest)) {
                if (rest.size() - start < target) {
                    rest.remove(0, start);
                    break;
                }
            }
        }
        if (!rest.isEmpty() && !rest.endsWith('\n'))
            rest.append("\r\n");
    }
    rest.append(ReportText::render(report).toUtf8());
    rest.append(Separator);
    return rest;
}

} // namespace rozpakuj::errorreport
