#pragma once

#include "report/Report.h"
#include "storage/LockedRewrite.h"
#include "storage/StoreFailure.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace rozpakuj::errorreport {

// The exception log's file ("<executable base name>.elf" beside the
// executable): the newest reports in ExceptionLogFormat.
//
// When the executable's folder cannot be written, the log lives in
// "ExceptionLog/<base name>/" under the user's data folder; when that fails
// too, nothing is stored and the caller goes on; any failure to write beside
// the executable (a file of another user, a link in its place that cannot be
// set aside, a full disk) tries the fallback. Every change rewrites the file
// through LockedRewrite. A file that is not a log of ours, or anything but a
// plain file in its place, is moved aside ("<name>.damaged-<time>") before a
// new log starts, never overwritten or followed.
class ExceptionLogFile {
public:
    struct Options {
        int keep = 32;
        bool deleteAtVersionChange = true;
        // How long a store waits for another writer's lock before it tries the fallback.
        int lockWaitMs = StoredFileLockWaitMs;
    };

    // `preferredPath`: the log file beside the executable; `fallbackSubfolder`:
    // the folder under the user's data folder used when that one is not writable.
    ExceptionLogFile(QString preferredPath, QString fallbackSubfolder, Options options);

    // Adds `report`. When the newest stored report has a non-empty "version"
    // other than `runningVersion`, the stored reports are dropped first.
    // Returns the path written, or nullopt when no log could be written (`whyNot`, when given,
    // then lists the files tried). Reads only as much of the end of the file as the reports
    // kept take, so a large log costs no more than a small one.
    [[nodiscard]] std::optional<QString> store(const Report& report, const QString& runningVersion,
                                               StoreFailure* whyNot = nullptr);

    // The whole log file's text (for the mail body); empty when there is none.
    [[nodiscard]] QString text() const;

    // text() in pieces: what stands before the first report, then each report, oldest
    // first (one piece when the file is not a log of ours), so a mail that must be cut
    // can drop whole reports from the oldest end.
    [[nodiscard]] QStringList textByReport() const;

    // The newest part of the log, for a mail that cannot carry all of it: textByReport() of
    // the newest whole reports that together take at most `maxBytes` of the file, read from
    // its end without holding the rest (the whole log when it is no larger). When the newest
    // report alone is larger, its first `maxBytes` up to a line end. A file that is not a log
    // of ours gives its last `maxBytes` from a line start.
    struct Newest {
        QStringList pieces;
        bool olderLeftOut = false; // something before the pieces was left out
        bool newestCut = false;    // the last piece is cut at its end
    };
    [[nodiscard]] Newest newestText(qint64 maxBytes) const;

    // The file store() wrote last or, before that, the one it would read.
    [[nodiscard]] QString path() const;

    // Reports of the log at path(); empty when there is none or it is not ours.
    [[nodiscard]] QList<Report> reports() const;

private:
    [[nodiscard]] bool storeAt(const QString& path, const Report& report,
                               const QString& runningVersion, WriteFailure* why) const;
    [[nodiscard]] QString fallbackPath() const;

    QString preferredPath_;
    QString fallbackSubfolder_;
    Options options_;
    QString lastPath_;
};

} // namespace rozpakuj::errorreport
