#pragma once

#include "report/Report.h"
#include "storage/LockedRewrite.h"
#include "storage/ReportFileContent.h"
#include "storage/StoreFailure.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace rozpakuj::errorreport {

// The crash reporter's report file ("raport_bledu.txt"): reports appended in
// UTF-8, each followed by CR LF CR LF, repeats counted, old reports dropped at
// the size limit (rules in ReportFileContent).
//
// Every change goes through LockedRewrite: a new file renamed over the old one
// under a lock file beside it, never through a link, the owner kept. When the
// preferred file cannot be written (its folder, or a file of another user) or
// lies beside an installed program, the file in the fallback folder under the
// user's data folder is used.
class ReportFile {
public:
    // A file with no fallback. `lockWaitMs`: how long a change waits for another writer's lock.
    ReportFile(QString path, ReportFileContent::Options options,
               int lockWaitMs = StoredFileLockWaitMs);
    // `fallbackSubfolder`: below the user's data folder; empty for none.
    ReportFile(QString preferredPath, QString fallbackSubfolder, ReportFileContent::Options options,
               int lockWaitMs = StoredFileLockWaitMs);

    // The file written and read: the preferred one when it may be rewritten,
    // otherwise the fallback (the preferred one when there is none).
    [[nodiscard]] QString path() const;

    // A write that went nowhere.
    using Failure = StoreFailure;

    // Adds `report` to the file; it may gain a "count" field. Tries the other
    // file when the first fails. False when no file could be written (each
    // then keeps its old content), and `whyNot`, when given, says where it was tried.
    [[nodiscard]] bool write(Report& report, Failure* whyNot = nullptr) const;

    // The copy that goes out as the mail attachment: what the file would hold
    // with `report` added (`content`), and what the file held then (`fromFile`,
    // to be taken away by removeSent() once the mail is known to have left).
    struct MailCopy {
        QByteArray content;
        QByteArray fromFile;
    };
    [[nodiscard]] MailCopy mailCopy(Report report) const;
    [[nodiscard]] QByteArray contentWith(Report report) const { return mailCopy(report).content; }

    // Takes out of the file, under its lock, the reports of `fromFile` that
    // are still in it; reports written since stay. The file goes when nothing
    // else is left.
    bool removeSent(const QByteArray& fromFile) const;

private:
    // False beside an installed program (under /usr), which is never written, not even by root.
    [[nodiscard]] bool mayUsePreferred() const;

    QString preferredPath_;
    QString fallbackSubfolder_;
    ReportFileContent::Options options_;
    int lockWaitMs_;
};

} // namespace rozpakuj::errorreport
