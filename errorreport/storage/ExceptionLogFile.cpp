#include "storage/ExceptionLogFile.h"

#include "storage/ExceptionLogFormat.h"
#include "storage/LockedRewrite.h"
#include "storage/StorageFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace rozpakuj::errorreport {

ExceptionLogFile::ExceptionLogFile(QString preferredPath, QString fallbackSubfolder,
                                   Options options)
    : preferredPath_(std::move(preferredPath)), fallbackSubfolder_(std::move(fallbackSubfolder)),
      options_(options) {}

QString ExceptionLogFile::fallbackPath() const {
    const auto folder = StorageFolder::userDataFolder(fallbackSubfolder_);
    return folder ? *folder + u'/' + QFileInfo(preferredPath_).fileName() : QString();
}

std::optional<QString> ExceptionLogFile::store(const Report& report,
                                               const QString& runningVersion) {
    if (StorageFolder::maySaveIn(QFileInfo(preferredPath_).absolutePath()) &&
        storeAt(preferredPath_, report, runningVersion)) {
        lastPath_ = preferredPath_;
        return lastPath_;
    }
    const QString fallback = fallbackPath();
    if (!fallback.isEmpty() && storeAt(fallback, report, runningVersion)) {
        lastPath_ = fallback;
        return lastPath_;
    }
    return std::nullopt;
}

bool ExceptionLogFile::storeAt(const QString& path, const Report& report,
                               const QString& runningVersion) const {
    const QByteArray added = ExceptionLogFormat::serializeReport(report);
    const auto withReport = [&](QByteArrayView old) -> std::optional<Rewrite> {
        Rewrite out;
        auto stored = ExceptionLogFormat::scan(old);
        if (!stored) {
            // Not a log of ours: kept aside, never overwritten.
            out.setOldAside = true;
            stored.emplace();
        }
        if (options_.deleteAtVersionChange && !stored->isEmpty()) {
            const QString& recorded = stored->constLast().version;
            if (!recorded.isEmpty() && recorded != runningVersion)
                stored->clear();
        }
        qsizetype first = 0;
        if (options_.keep > 0 && stored->size() > options_.keep - 1)
            first = stored->size() - (options_.keep - 1);
        // The kept reports are copied as they stand, byte for byte.
        qsizetype size = ExceptionLogFormat::Header.size() + 1 + added.size();
        for (qsizetype i = first; i < stored->size(); ++i)
            size += 1 + (*stored)[i].end - (*stored)[i].begin;
        out.content.reserve(size);
        out.content.append(ExceptionLogFormat::Header);
        out.content.append('\n');
        for (qsizetype i = first; i < stored->size(); ++i) {
            out.content.append('\n');
            out.content.append(
                old.sliced((*stored)[i].begin, (*stored)[i].end - (*stored)[i].begin));
        }
        out.content.append(added);
        return out;
    };
    return rewriteLocked(path, withReport, nullptr, options_.lockWaitMs);
}

QString ExceptionLogFile::path() const {
    if (!lastPath_.isEmpty())
        return lastPath_;
    const QString folder = QFileInfo(preferredPath_).absolutePath();
    if (!StorageFolder::isInstalledProgramFolder(folder) &&
        (QFileInfo::exists(preferredPath_) || StorageFolder::isWritableFolder(folder)))
        return preferredPath_;
    return fallbackPath();
}

QString ExceptionLogFile::text() const {
    return textByReport().join(QString());
}

namespace {

// A report starts at a line "report"; no other line of the format is that.
constexpr QByteArrayView ReportStart = "\nreport\n";

// Where the reports start that lie wholly in the last `maxBytes` of the file, newest first,
// found by reading backwards a piece at a time; when even the newest is larger, its start
// alone.
QList<qint64> reportStartsNearEnd(const StoredFileReader& file, qint64 maxBytes) {
    constexpr qint64 Piece = 1 << 20;
    QList<qint64> starts;
    const qint64 size = file.size();
    for (qint64 pieceEnd = size; pieceEnd > 0;) {
        const qint64 from = std::max<qint64>(0, pieceEnd - Piece);
        // Reaching into the next piece finds a start across the border; each start is
        // counted in the piece where its line break lies.
        const auto bytes =
            file.read(from, std::min<qint64>(size, pieceEnd + ReportStart.size() - 1) - from);
        if (!bytes)
            return starts;
        const QByteArrayView view(*bytes);
        qsizetype searchEnd = view.size();
        qsizetype at = -1;
        while ((at = view.first(searchEnd).lastIndexOf(ReportStart)) >= 0) {
            searchEnd = at + 1;
            if (at >= pieceEnd - from)
                continue;
            const qint64 start = from + at + 1;
            if (size - start > maxBytes) {
                if (starts.isEmpty())
                    starts << start;
                return starts;
            }
            starts << start;
        }
        pieceEnd = from;
    }
    return starts;
}

// `bytes` in pieces, one from each report start to the next.
QStringList piecesAt(const QByteArray& bytes, const QList<qsizetype>& begins) {
    QStringList pieces;
    for (qsizetype i = 0; i < begins.size(); ++i) {
        const qsizetype end = i + 1 < begins.size() ? begins[i + 1] : bytes.size();
        pieces << QString::fromUtf8(bytes.sliced(begins[i], end - begins[i]));
    }
    return pieces;
}

} // namespace

ExceptionLogFile::Newest ExceptionLogFile::newestText(qint64 maxBytes) const {
    const QString p = path();
    if (p.isEmpty())
        return {};
    const auto file = StoredFileReader::open(p);
    if (!file || file->size() == 0)
        return {};
    if (file->size() <= maxBytes)
        return {.pieces = textByReport(), .olderLeftOut = false, .newestCut = false};

    const QByteArray headerLine = ExceptionLogFormat::Header.toByteArray() + '\n';
    const bool ours = file->read(0, headerLine.size()) == headerLine;
    const QList<qint64> starts = ours ? reportStartsNearEnd(*file, maxBytes) : QList<qint64>();
    if (starts.isEmpty()) {
        // Not ours, or no report in it: the end of the text, from a line start.
        QByteArray tail = file->read(file->size() - maxBytes, maxBytes).value_or(QByteArray());
        tail.remove(0, tail.indexOf('\n') + 1);
        return {.pieces = {QString::fromUtf8(tail)}, .olderLeftOut = true, .newestCut = false};
    }
    const qint64 first = starts.constLast();
    // Only the header line and the empty line after it stand before the oldest report.
    const bool olderLeftOut = first > headerLine.size() + 1;
    if (file->size() - first > maxBytes) {
        // The newest report alone is larger: its beginning says most.
        QByteArray head = file->read(first, maxBytes).value_or(QByteArray());
        head.truncate(head.lastIndexOf('\n') + 1);
        return {
            .pieces = {QString::fromUtf8(head)}, .olderLeftOut = olderLeftOut, .newestCut = true};
    }
    const QByteArray bytes = file->read(first, file->size() - first).value_or(QByteArray());
    QList<qsizetype> begins;
    for (auto it = starts.crbegin(); it != starts.crend(); ++it)
        begins << qsizetype(*it - first);
    return {.pieces = piecesAt(bytes, begins), .olderLeftOut = olderLeftOut, .newestCut = false};
}

QStringList ExceptionLogFile::textByReport() const {
    const QString p = path();
    if (p.isEmpty())
        return {};
    const QByteArray bytes = readStoredFile(p).value_or(QByteArray());
    if (bytes.isEmpty())
        return {};
    const auto stored = ExceptionLogFormat::scan(bytes);
    if (!stored || stored->isEmpty())
        return {QString::fromUtf8(bytes)};
    // Each piece runs to the next report's start, so the pieces join to the whole text.
    QStringList pieces{QString::fromUtf8(bytes.first(stored->constFirst().begin))};
    for (qsizetype i = 0; i < stored->size(); ++i) {
        const qsizetype end = i + 1 < stored->size() ? (*stored)[i + 1].begin : bytes.size();
        pieces << QString::fromUtf8(bytes.sliced((*stored)[i].begin, end - (*stored)[i].begin));
    }
    return pieces;
}

QList<Report> ExceptionLogFile::reports() const {
    const QString p = path();
    if (p.isEmpty())
        return {};
    const auto bytes = readStoredFile(p);
    return bytes ? ExceptionLogFormat::parse(*bytes).value_or(QList<Report>()) : QList<Report>();
}

} // namespace rozpakuj::errorreport
