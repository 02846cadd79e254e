#include "storage/ReportFile.h"

#include "core/ReadFile.h"
#include "storage/LockedRewrite.h"
#include "storage/StorageFolder.h"

#include <QFile>

namespace rozpakuj::errorreport {

ReportFile::ReportFile(QString path, ReportFileContent::Options options)
    : path_(std::move(path)), options_(options) {}

bool ReportFile::write(Report& report) const {
    Report updated = report;
    if (!rewriteLocked(path_, [&](const QByteArray& current) -> std::optional<QByteArray> {
            return ReportFileContent::merge(current, updated, options_);
        }))
        return false;
    report = std::move(updated);
    return true;
}

QByteArray ReportFile::contentWith(Report report) const {
    const auto current = readIfExists(path_);
    return ReportFileContent::merge(current.value_or(QByteArray()), report, options_);
}

bool ReportFile::remove() const {
    return underFileLock(path_, [this] { return QFile::remove(path_); });
}

} // namespace rozpakuj::errorreport
