#pragma once

#include "report/Report.h"
#include "storage/ReportFileContent.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// The crash reporter's report file ("raport_bledu.txt"): reports appended in
// UTF-8, each followed by CR LF CR LF, repeats counted, old reports dropped at
// the size limit (rules in ReportFileContent).
//
// Every change rewrites the whole file through a new file renamed over the old
// one, under a lock file beside it, so a crash or a full disk midway leaves the
// previous content intact and two writers never interleave.
class ReportFile {
public:
    ReportFile(QString path, ReportFileContent::Options options);

    [[nodiscard]] const QString& path() const { return path_; }

    // Adds `report` to the file; it may gain a "count" field. False when the
    // file could not be written (it then keeps its old content).
    [[nodiscard]] bool write(Report& report) const;

    // What the file would hold with `report` added, without writing it: the
    // copy that goes out as the mail attachment. The file need not exist.
    [[nodiscard]] QByteArray contentWith(Report report) const;

    // Deletes the file (after its content went out by mail).
    bool remove() const;

private:
    QString path_;
    ReportFileContent::Options options_;
};

} // namespace rozpakuj::errorreport
