#include "storage/ReportFile.h"

#include "storage/LockedRewrite.h"
#include "storage/Log.h"
#include "storage/StorageFolder.h"

#include <QFileInfo>

namespace rozpakuj::errorreport {

ReportFile::ReportFile(QString path, ReportFileContent::Options options)
    : preferredPath_(std::move(path)), options_(options) {}

ReportFile::ReportFile(QString preferredPath, QString fallbackSubfolder,
                       ReportFileContent::Options options)
    : preferredPath_(std::move(preferredPath)), fallbackSubfolder_(std::move(fallbackSubfolder)),
      options_(options) {}

namespace {

QString fallbackFor(const QString& preferred, const QString& subfolder) {
    if (subfolder.isEmpty())
        return {};
    const auto folder = StorageFolder::userDataFolder(subfolder);
    return folder ? *folder + u'/' + QFileInfo(preferred).fileName() : QString();
}

} // namespace

bool ReportFile::mayUsePreferred() const {
    return fallbackSubfolder_.isEmpty() ||
           !StorageFolder::isInstalledProgramFolder(QFileInfo(preferredPath_).absolutePath());
}

QString ReportFile::path() const {
    if (fallbackSubfolder_.isEmpty() || (mayUsePreferred() && mayRewrite(preferredPath_)))
        return preferredPath_;
    const QString fallback = fallbackFor(preferredPath_, fallbackSubfolder_);
    return fallback.isEmpty() ? preferredPath_ : fallback;
}

bool ReportFile::write(Report& report) const {
    const QString first = path();
    QStringList targets;
    if (first != preferredPath_ || mayUsePreferred())
        targets << first;
    if (const QString other = first == preferredPath_
                                  ? fallbackFor(preferredPath_, fallbackSubfolder_)
                                  : (mayUsePreferred() ? preferredPath_ : QString());
        !other.isEmpty() && other != first)
        targets << other;
    for (const QString& target : targets) {
        Report updated = report;
        if (rewriteLocked(target, [&](QByteArrayView current) -> std::optional<Rewrite> {
                updated = report;
                return Rewrite{.content = ReportFileContent::merge(current, updated, options_)};
            })) {
            report = std::move(updated);
            return true;
        }
        qCDebug(storageLog) << "report not written to" << target;
    }
    return false;
}

ReportFile::MailCopy ReportFile::mailCopy(Report report) const {
    MailCopy copy;
    copy.fromFile = readStoredFile(path()).value_or(QByteArray());
    copy.content = ReportFileContent::merge(copy.fromFile, report, options_);
    return copy;
}

bool ReportFile::removeSent(const QByteArray& fromFile) const {
    if (fromFile.isEmpty())
        return true;
    return rewriteLocked(path(), [&](QByteArrayView current) -> std::optional<Rewrite> {
        return Rewrite{.content = ReportFileContent::withoutSent(current, fromFile),
                       .removeWhenEmpty = true};
    });
}

} // namespace rozpakuj::errorreport
