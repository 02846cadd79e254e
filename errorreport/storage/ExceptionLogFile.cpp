#include "storage/ExceptionLogFile.h"

#include "storage/ExceptionLogFormat.h"
#include "storage/LockedRewrite.h"
#include "storage/StorageFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return rewriteLocked(path, [&](QByteArrayView old) -> std::optional<Rewrite> {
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
    });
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
