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

void appendReport(QString& out, const Report& r) {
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

constexpr QByteArrayView RawFieldTag = "field ";
constexpr QByteArrayView RawSectionTag = "section ";
constexpr QByteArrayView RawLineTag = "| ";
constexpr QByteArrayView RawReportTag = "report";
constexpr QByteArrayView RawEndTag = "end";

// The text of one escaped item of a line, decoded and unescaped; nullopt when it is not
// valid UTF-8 or not exactly what TextEscape writes.
std::optional<QString> unescaped(QByteArrayView raw) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(raw);
    if (decoder.hasError())
        return std::nullopt;
    return TextEscape::unescape(decoded);
}

// The same check as unescaped(), piece by piece: a piece ends only where no escape and no
// UTF-8 character is open, so each piece is valid exactly when the whole is.
bool isValidEscaped(QByteArrayView raw, qsizetype pieceBytes) {
    qsizetype from = 0;
    qsizetype at = 0;
    while (at < raw.size()) {
        if (at - from >= pieceBytes && (static_cast<uchar>(raw[at]) & 0xC0) != 0x80) {
            if (!unescaped(raw.sliced(from, at - from)))
                return false;
            from = at;
        }
        if (raw[at] == '\\')
            at += at + 1 < raw.size() && raw[at + 1] == 'x' ? 4 : 2;
        else
            ++at;
    }
    return from >= raw.size() || unescaped(raw.sliced(from)).has_value();
}

// Reads the format line by line, on the raw bytes (every tag is ASCII). With `keep` the
// reports are collected whole; without it only their byte ranges and versions, and long
// text is checked in pieces, so memory stays at about one piece.
class Reader {
public:
    // `pieceBytes`: how much escaped text is checked at a time when the reports are not kept.
    Reader(bool keep, qsizetype pieceBytes) : keep_(keep), pieceBytes_(pieceBytes) {}

    // `withHeader` false: `text` starts after the header line.
    bool read(QByteArrayView text, bool withHeader = true) {
        if (text.isEmpty())
            return true;
        // The text ends in a line break; UTF-8 never carries a line-break byte inside a
        // character, so every line is checked on its own.
        if (!text.endsWith('\n'))
            return false;
        qsizetype at = 0;
        bool first = withHeader;
        while (at < text.size()) {
            const qsizetype lf = text.indexOf('\n', at);
            const QByteArrayView raw = text.sliced(at, lf - at);
            if (first) {
                if (raw != ExceptionLogFormat::Header)
                    return false;
                first = false;
            } else if (!take(raw, at, lf + 1)) {
                return false;
            }
            at = lf + 1;
        }
        return !current_; // cut off inside a report
    }

    QList<Report> reports;
    QList<ExceptionLogFormat::StoredReport> stored;

private:
    // An escaped item: its text when the reports are kept, an empty one when only checked.
    std::optional<QString> item(QByteArrayView raw, bool needed) const {
        if (keep_ || needed)
            return unescaped(raw);
        return isValidEscaped(raw, pieceBytes_) ? std::optional<QString>(QString()) : std::nullopt;
    }

    bool take(QByteArrayView line, qsizetype begin, qsizetype end) {
        if (!current_) {
            if (line.isEmpty())
                return true;
            if (line != RawReportTag)
                return false;
            current_.emplace();
            place_ = {.begin = begin, .end = 0, .version = {}};
            inSection_ = false;
            sectionLines_ = 0;
            hasSections_ = false;
            versionSeen_ = false;
        } else if (line.startsWith(RawLineTag) && inSection_) {
            auto piece = item(line.sliced(RawLineTag.size()), false);
            if (!piece)
                return false;
            if (keep_)
                sectionText_.append(*piece);
            ++sectionLines_;
        } else if (line.startsWith(RawFieldTag) && !inSection_ && !hasSections_) {
            const QByteArrayView rest = line.sliced(RawFieldTag.size());
            const qsizetype tab = rest.indexOf('\t');
            if (tab < 0)
                return false;
            // Only a short name can be "version"; a long one is checked, not kept.
            auto name = item(rest.first(tab), tab <= 64);
            if (!name)
                return false;
            const bool isVersion = *name == u"version" && !versionSeen_;
            auto value = item(rest.sliced(tab + 1), isVersion);
            if (!value)
                return false;
            if (isVersion) {
                place_.version = *value;
                versionSeen_ = true;
            }
            if (keep_)
                current_->fields.append({*name, *value});
        } else if (line.startsWith(RawSectionTag)) {
            if (inSection_ && sectionLines_ == 0)
                return false; // every section has at least one line
            closeSection();
            auto title = item(line.sliced(RawSectionTag.size()), false);
            if (!title)
                return false;
            if (keep_)
                current_->sections.append({*title, {}});
            inSection_ = true;
            hasSections_ = true;
            sectionLines_ = 0;
        } else if (line == RawEndTag) {
            if (inSection_ && sectionLines_ == 0)
                return false;
            closeSection();
            place_.end = end;
            stored.append(place_);
            if (keep_)
                reports.append(std::move(*current_));
            current_.reset();
        } else {
            return false;
        }
        return true;
    }

    void closeSection() {
        if (inSection_ && keep_) {
            current_->sections.last().text = sectionText_.join(u'\n');
            sectionText_.clear();
        }
        inSection_ = false;
    }

    bool keep_;
    qsizetype pieceBytes_;
    std::optional<Report> current_;
    ExceptionLogFormat::StoredReport place_;
    bool inSection_ = false;
    bool hasSections_ = false;
    bool versionSeen_ = false;
    qsizetype sectionLines_ = 0;
    QStringList sectionText_;
};

} // namespace

QByteArray ExceptionLogFormat::serialize(const QList<Report>& reports) {
    QString out = QString::fromLatin1(Header);
    out += u'\n';
    for (const Report& r : reports)
        appendReport(out, r);
    return out.toUtf8();
}

QByteArray ExceptionLogFormat::serializeReport(const Report& report) {
    QString out;
    appendReport(out, report);
    return out.toUtf8();
}

std::optional<QList<Report>> ExceptionLogFormat::parse(QByteArrayView text) {
    Reader reader(true, ScanPieceBytes);
    if (!reader.read(text))
        return std::nullopt;
    return std::move(reader.reports);
}

std::optional<QList<ExceptionLogFormat::StoredReport>>
ExceptionLogFormat::scan(QByteArrayView text, qsizetype pieceBytes) {
    Reader reader(false, pieceBytes);
    if (!reader.read(text))
        return std::nullopt;
    return std::move(reader.stored);
}

std::optional<QList<ExceptionLogFormat::StoredReport>>
ExceptionLogFormat::scanReports(QByteArrayView reports, qsizetype pieceBytes) {
    Reader reader(false, pieceBytes);
    if (!reader.read(reports, false))
        return std::nullopt;
    return std::move(reader.stored);
}

} // namespace rozpakuj::errorreport
