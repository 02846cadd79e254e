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

// Reads the format line by line. With `keep` the reports are collected whole; without it
// only their byte ranges and versions, so memory stays at one line's worth.
class Reader {
public:
    explicit Reader(bool keep) : keep_(keep) {}

    bool read(QByteArrayView text) {
        if (text.isEmpty())
            return true;
        // The text ends in a line break; a line is decoded and checked on its own
        // (UTF-8 never carries a line-break byte inside a character).
        if (!text.endsWith('\n'))
            return false;
        qsizetype at = 0;
        bool first = true;
        while (at < text.size()) {
            const qsizetype lf = text.indexOf('\n', at);
            const QByteArrayView raw = text.sliced(at, lf - at);
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString line = decoder(raw);
            if (decoder.hasError())
                return false;
            if (first) {
                if (raw != ExceptionLogFormat::Header)
                    return false;
                first = false;
            } else if (!take(line, at, lf + 1)) {
                return false;
            }
            at = lf + 1;
        }
        return !current_; // cut off inside a report
    }

    QList<Report> reports;
    QList<ExceptionLogFormat::StoredReport> stored;

private:
    bool take(QStringView line, qsizetype begin, qsizetype end) {
        if (!current_) {
            if (line.isEmpty())
                return true;
            if (line != ReportTag)
                return false;
            current_.emplace();
            place_ = {.begin = begin, .end = 0, .version = {}};
            inSection_ = false;
            sectionLines_ = 0;
            hasSections_ = false;
            versionSeen_ = false;
        } else if (line.startsWith(LineTag) && inSection_) {
            auto piece = TextEscape::unescape(line.sliced(LineTag.size()));
            if (!piece)
                return false;
            if (keep_)
                sectionText_.append(*piece);
            ++sectionLines_;
        } else if (line.startsWith(FieldTag) && !inSection_ && !hasSections_) {
            const QStringView rest = line.sliced(FieldTag.size());
            const qsizetype tab = rest.indexOf(u'\t');
            if (tab < 0)
                return false;
            auto name = TextEscape::unescape(rest.first(tab));
            auto value = TextEscape::unescape(rest.sliced(tab + 1));
            if (!name || !value)
                return false;
            if (*name == u"version" && !versionSeen_) {
                place_.version = *value;
                versionSeen_ = true;
            }
            if (keep_)
                current_->fields.append({*name, *value});
        } else if (line.startsWith(SectionTag)) {
            if (inSection_ && sectionLines_ == 0)
                return false; // every section has at least one line
            closeSection();
            auto title = TextEscape::unescape(line.sliced(SectionTag.size()));
            if (!title)
                return false;
            if (keep_)
                current_->sections.append({*title, {}});
            inSection_ = true;
            hasSections_ = true;
            sectionLines_ = 0;
        } else if (line == EndTag) {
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
    Reader reader(true);
    if (!reader.read(text))
        return std::nullopt;
    return std::move(reader.reports);
}

std::optional<QList<ExceptionLogFormat::StoredReport>>
ExceptionLogFormat::scan(QByteArrayView text) {
    Reader reader(false);
    if (!reader.read(text))
        return std::nullopt;
    return std::move(reader.stored);
}

} // namespace rozpakuj::errorreport
