/*
 * Applies the report file's rules to raw bytes. reportStarts finds where each report begins, and
 * isRepeat compares a stored header with a new report. merge builds the new content: it cuts out
 * the latest repeat, counts it, drops the oldest reports past the size limit and appends the new
 * report. withoutSent removes the pieces that went out by mail. The helpers read fields from a
 * parsed header and place the "count" field.
 */
#include "storage/ReportFileContent.h"

#include "report/ReportText.h"

namespace rozpakuj::errorreport {

namespace {

const QString CallstackCrc = QStringLiteral("callstack crc");
const QString Count = QStringLiteral("count");

// A report start is "date/time", then any number of spaces, then a colon. "date/time  : x" gives
// true, while "date/timer:" and a "date/time" that reaches the end without a colon give false.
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

// The first field with that name wins; a missing field gives an empty string.
QString fieldOf(const QList<ReportField>& fields, const QString& name) {
    for (const auto& f : fields)
        if (f.name == name)
            return f.value;
    return {};
}

// "a1, b2, c3" gives ["a1", "b2"]. An empty value gives one empty entry, because split keeps empty
// parts; isRepeat therefore checks both the size and for empty entries.
QStringList firstTwoChecksums(const QString& value) {
    QStringList sums;
    for (const QString& part : value.split(u',')) {
        sums.append(part.trimmed());
        if (sums.size() == 2)
            break;
    }
    return sums;
}

// Any earlier "count" fields are removed first, so there is exactly one. The new one goes directly
// after the first "callstack crc", or at the end if there is none. For example, [date/time,
// callstack crc, executable] puts it at index 2.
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

// Only matches at the start of the content or right after '\n' count. Searching again from at + 1
// means a rejected match cannot hide a later one. "x\ndate/time: 1" gives [2].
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

// The new report needs two non-empty checksums. The stored report must have exactly the same first
// two, so a stored report with fewer checksums never matches.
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
    // What is kept of the old content is at most two byte ranges of it (around a cut-out
    // repeat), copied once into the result: no copy of the whole old content is made.
    qsizetype keepFrom = 0;
    // Starts as an empty range at the end, meaning nothing is cut.
    qsizetype cutBegin = oldContent.size();
    qsizetype cutEnd = oldContent.size();
    // Without append, nothing of the old content is kept, and the new report makes up the whole
    // file.
    if (!options.append)
        keepFrom = oldContent.size();
    const QList<qsizetype> starts = options.append ? reportStarts(oldContent) : QList<qsizetype>();
    if (options.append && options.noDuplicates) {
        // The search runs from the newest report backwards, so only the latest repeat is cut and
        // counted.
        for (qsizetype i = starts.size() - 1; i >= 0; --i) {
            const qsizetype begin = starts[i];
            const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : oldContent.size();
            const QByteArrayView chunk = oldContent.sliced(begin, end - begin);
            // The header ends at the first empty line; decoding more is wasted work.
            qsizetype headerEnd = chunk.indexOf(QByteArrayView("\n\r\n"));
            // A header may end with CRLF or LF line endings; whichever blank line comes first ends
            // it.
            const qsizetype lf = chunk.indexOf(QByteArrayView("\n\n"));
            if (headerEnd < 0 || (lf >= 0 && lf < headerEnd))
                headerEnd = lf;
            const QString header =
                QString::fromUtf8(headerEnd < 0 ? chunk : chunk.first(headerEnd));
            const QList<ReportField> fields = ReportText::parseHeader(header);
            if (!isRepeat(fields, report))
                continue;
            bool ok = false;
            // A missing, invalid, zero or negative count is treated as 1. INT_MAX is excluded so
            // that adding 1 cannot overflow. "count: 3" gives 4, and no count gives 2.
            const int stored = fieldOf(fields, Count).trimmed().toInt(&ok);
            setCount(report, (ok && stored >= 1 && stored < INT_MAX ? stored : 1) + 1);
            cutBegin = begin;
            cutEnd = end;
            break;
        }
    }
    const qsizetype cut = cutEnd - cutBegin;
    const qsizetype restSize = oldContent.size() - cut;
    // The limit is checked against the old content before the cut. For a limit of 100000, target
    // is 75000.
    if (options.append && options.sizeLimit > 0 && oldContent.size() > options.sizeLimit) {
        const qsizetype target = options.sizeLimit - options.sizeLimit / 4;
        // The starts of what is left after the cut: the cut report's own start goes, later
        // ones move up by its length (the report after it begins where it began).
        for (qsizetype start : starts) {
            if (cut > 0 && start == cutBegin)
                continue;
            // Starts are in old offsets, while rest sizes leave out the cut. For example, with a
            // rest of 120000 and starts at 0, 30000 and 50000, the rest from 30000 is 90000 and
            // the rest from 50000 is 70000. Since 70000 is under 75000, keepFrom becomes 50000.
            const qsizetype inRest = start > cutBegin ? start - cut : start;
            if (restSize - inRest < target) {
                keepFrom = start;
                break;
            }
        }
    }
    const QByteArray added = ReportText::render(report).toUtf8();
    QByteArray out;
    // The 2 covers the CR LF that may be added below.
    out.reserve(restSize - std::min(keepFrom, restSize) + 2 + added.size() + Separator.size());
    if (keepFrom < cutBegin)
        out.append(oldContent.sliced(keepFrom, cutBegin - keepFrom));
    // keepFrom is always a report start, so it never falls inside the cut range. Taking the larger
    // of keepFrom and cutEnd skips both the cut report and the dropped reports.
    out.append(oldContent.sliced(std::max(keepFrom, cutEnd)));
    // Old text that does not end with a newline gets CR LF, so the new "date/time" starts a line
    // and reportStarts finds it.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out.append("\r\n");
    out.append(added);
    out.append(Separator);
    return out;
}

// Pieces are matched by exact bytes. Each sent piece removes at most one current piece, so
// duplicate reports are matched one for one. With sent [A, B] and current [A, B', C], where B' was
// counted up since, the result is B'C. Text before the first report is also a piece, and it goes
// only when it is unchanged.
QByteArray ReportFileContent::withoutSent(QByteArrayView current, QByteArrayView sent) {
    // Pieces: what stands before the first report, then each report to the next one.
    const auto pieces = [](QByteArrayView content) {
        QList<QByteArrayView> list;
        qsizetype from = 0;
        for (qsizetype start : reportStarts(content)) {
            if (start > from)
                list << content.sliced(from, start - from);
            from = start;
        }
        if (from < content.size())
            list << content.sliced(from);
        return list;
    };
    QList<QByteArrayView> gone = pieces(sent);
    QByteArray left;
    for (const QByteArrayView piece : pieces(current)) {
        if (const qsizetype at = gone.indexOf(piece); at >= 0) {
            gone.removeAt(at);
            continue;
        }
        left.append(piece);
    }
    return left;
}

} // namespace rozpakuj::errorreport
