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

namespace {

// A report starts at a line "report"; no other line of the format is that.
constexpr QByteArrayView ReportStart = "\nreport\n";

// Report starts read from the end of `file` backwards, a piece at a time, newest first, each
// offered to `take`, which appends it to the list or not and says whether to stop.
template <typename Take>
QList<qint64> reportStartsFromEnd(const StoredFileReader& file, Take take) {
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
            if (take(from + at + 1, starts))
                return starts;
        }
        pieceEnd = from;
    }
    return starts;
}

// Where the reports start that lie wholly in the last `maxBytes` of the file, newest first;
// when even the newest is larger, its start alone.
QList<qint64> reportStartsNearEnd(const StoredFileReader& file, qint64 maxBytes) {
    return reportStartsFromEnd(file, [&](qint64 start, QList<qint64>& starts) {
        if (file.size() - start > maxBytes) {
            if (starts.isEmpty())
                starts << start;
            return true;
        }
        starts << start;
        return false;
    });
}

// The reports a store keeps of the log `file`: its newest `count` (all when `count` is
// negative), as their bytes from the first of them to the end and where each lies in them.
// Only the end of a long log is read: the older reports go anyway.
struct KeptReports {
    enum class State { Ours, NotOurs, Unreadable };
    State state = State::Ours;
    QByteArray bytes;
    QList<ExceptionLogFormat::StoredReport> stored;
};

KeptReports keptReports(const StoredFileReader& file, qsizetype count) {
    using State = KeptReports::State;
    if (file.size() == 0)
        return {};
    const QByteArray headerLine = ExceptionLogFormat::Header.toByteArray() + '\n';
    const auto head = file.read(0, headerLine.size());
    if (!head)
        return {.state = State::Unreadable, .bytes = {}, .stored = {}};
    if (*head != headerLine)
        return {.state = State::NotOurs, .bytes = {}, .stored = {}};
    qint64 from = headerLine.size();
    if (count >= 0) {
        const QList<qint64> starts =
            reportStartsFromEnd(file, [count](qint64 start, QList<qint64>& starts) {
                if (starts.size() == count)
                    return true;
                starts << start;
                return false;
            });
        // Fewer reports than that: the whole log is kept and checked.
        if (starts.size() == count && count > 0)
            from = starts.constLast();
        else if (count == 0)
            from = file.size();
    }
    KeptReports kept;
    const auto bytes = file.read(from, file.size() - from);
    if (!bytes)
        return {.state = State::Unreadable, .bytes = {}, .stored = {}};
    kept.bytes = *bytes;
    auto stored = ExceptionLogFormat::scanReports(kept.bytes);
    if (!stored)
        return {.state = State::NotOurs, .bytes = {}, .stored = {}};
    kept.stored = std::move(*stored);
    return kept;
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

std::optional<QString> ExceptionLogFile::store(const Report& report, const QString& runningVersion,
                                               StoreFailure* whyNot) {
    StoreFailure failure;
    const QString folder = QFileInfo(preferredPath_).absolutePath();
    // Beside an installed program nothing is ever written: no place tried there.
    if (!StorageFolder::isInstalledProgramFolder(folder)) {
        WriteFailure why{WriteFailure::Cause::NoRights, 0};
        if (StorageFolder::maySaveIn(folder) &&
            storeAt(preferredPath_, report, runningVersion, &why)) {
            lastPath_ = preferredPath_;
            return lastPath_;
        }
        failure.places.append({preferredPath_, why});
    }
    const QString fallback = fallbackPath();
    WriteFailure why{WriteFailure::Cause::Folder, 0};
    if (!fallback.isEmpty() && storeAt(fallback, report, runningVersion, &why)) {
        lastPath_ = fallback;
        return lastPath_;
    }
    if (fallback.isEmpty()) {
        if (const QString intended = StorageFolder::userDataPath(fallbackSubfolder_);
            !intended.isEmpty())
            failure.places.append({intended + u'/' + QFileInfo(preferredPath_).fileName(), why});
    } else {
        failure.places.append({fallback, why});
    }
    if (whyNot)
        *whyNot = failure;
    return std::nullopt;
}

bool ExceptionLogFile::storeAt(const QString& path, const Report& report,
                               const QString& runningVersion, WriteFailure* why) const {
    const QByteArray added = ExceptionLogFormat::serializeReport(report);
    bool unreadable = false;
    const auto withReport = [&](const StoredFileReader* old) -> std::optional<Rewrite> {
        Rewrite out;
        KeptReports kept;
        if (old) {
            kept = keptReports(*old, options_.keep > 0 ? options_.keep - 1 : -1);
            if (kept.state == KeptReports::State::Unreadable) {
                unreadable = true;
                return std::nullopt;
            }
            // Not a log of ours: kept aside, never overwritten.
            out.setOldAside = kept.state == KeptReports::State::NotOurs;
        }
        QList<ExceptionLogFormat::StoredReport>& stored = kept.stored;
        if (options_.deleteAtVersionChange && !stored.isEmpty()) {
            const QString& recorded = stored.constLast().version;
            if (!recorded.isEmpty() && recorded != runningVersion)
                stored.clear();
        }
        qsizetype first = 0;
        if (options_.keep > 0 && stored.size() > options_.keep - 1)
            first = stored.size() - (options_.keep - 1);
        // The kept reports are copied as they stand, byte for byte.
        qsizetype size = ExceptionLogFormat::Header.size() + 1 + added.size();
        for (qsizetype i = first; i < stored.size(); ++i)
            size += 1 + stored[i].end - stored[i].begin;
        out.content.reserve(size);
        out.content.append(ExceptionLogFormat::Header);
        out.content.append('\n');
        const QByteArrayView bytes(kept.bytes);
        for (qsizetype i = first; i < stored.size(); ++i) {
            out.content.append('\n');
            out.content.append(bytes.sliced(stored[i].begin, stored[i].end - stored[i].begin));
        }
        out.content.append(added);
        return out;
    };
    WriteFailure failure;
    const bool done = rewriteLockedInParts(path, withReport, &failure, options_.lockWaitMs);
    if (!done && why)
        *why = unreadable ? WriteFailure{WriteFailure::Cause::Read, 0} : failure;
    return done;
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
