#include "storage/ExceptionLogFile.h"

#include "core/ReadFile.h"
#include "storage/ExceptionLogFormat.h"
#include "storage/LockedRewrite.h"
#include "storage/StorageFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace rozpakuj::errorreport {

namespace {

bool setAside(const QString& path) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    return QFile::rename(path, target);
}

} // namespace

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
    return rewriteLocked(path, [&](const QByteArray& old) -> std::optional<QByteArray> {
        auto reports = ExceptionLogFormat::parse(old);
        if (!reports) {
            if (!setAside(path))
                return std::nullopt;
            reports.emplace();
        }
        if (options_.deleteAtVersionChange && !reports->isEmpty()) {
            const QString recorded = reports->constLast().field(QStringLiteral("version"));
            if (!recorded.isEmpty() && recorded != runningVersion)
                reports->clear();
        }
        reports->append(report);
        if (options_.keep > 0 && reports->size() > options_.keep)
            reports->remove(0, reports->size() - options_.keep);
        return ExceptionLogFormat::serialize(*reports);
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
    const QString p = path();
    if (p.isEmpty())
        return {};
    return QString::fromUtf8(readIfExists(p).value_or(QByteArray()));
}

QList<Report> ExceptionLogFile::reports() const {
    const QString p = path();
    if (p.isEmpty())
        return {};
    const auto bytes = readIfExists(p);
    return bytes ? ExceptionLogFormat::parse(*bytes).value_or(QList<Report>()) : QList<Report>();
}

} // namespace rozpakuj::errorreport
