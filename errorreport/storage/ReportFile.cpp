#include "storage/ReportFile.h"

#include "core/ReadFile.h"
#include "storage/StorageFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace rozpakuj::errorreport {

namespace {

constexpr int LockWaitMs = 5000;

} // namespace

ReportFile::ReportFile(QString path, ReportFileContent::Options options)
    : path_(std::move(path)), options_(options) {}

bool ReportFile::write(Report& report) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    const auto current = readIfExists(path_);
    if (!current)
        return false;
    Report updated = report;
    const QByteArray content = ReportFileContent::merge(*current, updated, options_);
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit())
        return false;
    report = std::move(updated);
    return true;
}

QByteArray ReportFile::contentWith(Report report) const {
    const auto current = readIfExists(path_);
    return ReportFileContent::merge(current.value_or(QByteArray()), report, options_);
}

bool ReportFile::remove() const {
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(LockWaitMs))
        return false;
    return QFile::remove(path_);
}

} // namespace rozpakuj::errorreport
