/*
 * Chooses between the preferred report file and a fallback file under the user's data folder, and
 * makes every change to them through rewriteLocked. path() picks the file to use. write() tries
 * that file and then the other candidate, and collects each failed place into a StoreFailure.
 * mailCopy() reads the chosen file and merges a report into it to build an attachment without
 * changing the file. removeSent() later takes the sent part out under the lock. ReportFileContent
 * supplies the byte rules and StorageFolder judges the folders.
 */
#include "storage/ReportFile.h"

#include "storage/LockedRewrite.h"
#include "storage/Log.h"
#include "storage/StorageFolder.h"

#include <QFileInfo>

#include <algorithm>

namespace rozpakuj::errorreport {

ReportFile::ReportFile(QString path, ReportFileContent::Options options, int lockWaitMs)
    : preferredPath_(std::move(path)), options_(options), lockWaitMs_(lockWaitMs) {}

ReportFile::ReportFile(QString preferredPath, QString fallbackSubfolder,
                       ReportFileContent::Options options, int lockWaitMs)
    : preferredPath_(std::move(preferredPath)), fallbackSubfolder_(std::move(fallbackSubfolder)),
      options_(options), lockWaitMs_(lockWaitMs) {}

namespace {

// Calling this creates the fallback folder as a side effect, because userDataFolder makes it when
// it is missing. The result keeps the preferred file's name, and it is empty when there is no
// fallback or the folder cannot be made.
QString fallbackFor(const QString& preferred, const QString& subfolder) {
    if (subfolder.isEmpty())
        return {};
    const auto folder = StorageFolder::userDataFolder(subfolder);
    return folder ? *folder + u'/' + QFileInfo(preferred).fileName() : QString();
}

} // namespace

// Without a fallback the preferred file is always used, even under /usr, because there is no other
// place to write. With a fallback, "/usr/bin/raport_bledu.txt" gives false.
bool ReportFile::mayUsePreferred() const {
    return fallbackSubfolder_.isEmpty() ||
           !StorageFolder::isInstalledProgramFolder(QFileInfo(preferredPath_).absolutePath());
}

QString ReportFile::path() const {
    // Checked in order: with no fallback, the preferred file is used; if the preferred file is
    // allowed and mayRewrite accepts it, it is used; otherwise the fallback is used. When the
    // fallback folder cannot be made, the preferred path comes back anyway. This call may
    // therefore create the fallback folder.
    if (fallbackSubfolder_.isEmpty() || (mayUsePreferred() && mayRewrite(preferredPath_)))
        return preferredPath_;
    const QString fallback = fallbackFor(preferredPath_, fallbackSubfolder_);
    return fallback.isEmpty() ? preferredPath_ : fallback;
}

// The caller's report is replaced only after a successful rewrite, so a failed attempt leaves it
// without the added count. Inside the callback, updated is reset from report, so each call merges
// starting from the caller's report and not from a copy that was already counted.
bool ReportFile::write(Report& report, Failure* whyNot) const {
    Failure failure;
    const auto writeAt = [&](const QString& target) {
        Report updated = report;
        WriteFailure why;
        if (rewriteLocked(
                target,
                [&](QByteArrayView current) -> std::optional<Rewrite> {
                    updated = report;
                    return Rewrite{.content = ReportFileContent::merge(current, updated, options_)};
                },
                &why, lockWaitMs_)) {
            report = std::move(updated);
            return true;
        }
        failure.places.append({target, why});
        qCDebug(storageLog) << "report not written to" << target;
        return false;
    };
    const QString first = path();
    // If first differs from preferredPath_, it is the fallback. If it equals preferredPath_ while
    // that file is not allowed, the fallback folder could not be made, so the preferred file under
    // /usr is skipped here.
    if ((first != preferredPath_ || mayUsePreferred()) && writeAt(first))
        return true;
    // The other place only now: making the fallback folder for a report written
    // beside the executable would leave an empty folder in every user's home.
    if (const QString other = first == preferredPath_
                                  ? fallbackFor(preferredPath_, fallbackSubfolder_)
                                  : (mayUsePreferred() ? preferredPath_ : QString());
        !other.isEmpty() && other != first && writeAt(other))
        return true;
    // A fallback whose folder could not be made was tried all the same.
    if (!fallbackSubfolder_.isEmpty()) {
        // userDataPath gives the location without creating it. The search through places keeps
        // that path from being listed twice when the fallback was actually attempted.
        const QString folder = StorageFolder::userDataPath(fallbackSubfolder_);
        const QString intended =
            folder.isEmpty() ? QString() : folder + u'/' + QFileInfo(preferredPath_).fileName();
        const bool tried = std::any_of(failure.places.cbegin(), failure.places.cend(),
                                       [&](const Failure::Place& p) { return p.path == intended; });
        if (!intended.isEmpty() && !tried)
            failure.places.append({intended, {WriteFailure::Cause::Folder, 0}});
    }
    // whyNot is filled only when every place failed; after a success it is left untouched.
    if (whyNot)
        *whyNot = failure;
    return false;
}

// The report is taken by value, so the count that merge may add never reaches the caller. A
// missing or unreadable file counts as empty. fromFile keeps the exact bytes that were read, so
// removeSent can match them piece by piece.
ReportFile::MailCopy ReportFile::mailCopy(Report report) const {
    MailCopy copy;
    copy.fromFile = readStoredFile(path()).value_or(QByteArray());
    copy.content = ReportFileContent::merge(copy.fromFile, report, options_);
    return copy;
}

// An empty fromFile means nothing was taken from the file, so there is nothing to remove and the
// file is left alone. The path is worked out again at this call, and failure details are not
// collected.
bool ReportFile::removeSent(const QByteArray& fromFile) const {
    if (fromFile.isEmpty())
        return true;
    const auto withoutSent = [&](QByteArrayView current) -> std::optional<Rewrite> {
        return Rewrite{.content = ReportFileContent::withoutSent(current, fromFile),
                       .removeWhenEmpty = true};
    };
    return rewriteLocked(path(), withoutSent, nullptr, lockWaitMs_);
}

} // namespace rozpakuj::errorreport
