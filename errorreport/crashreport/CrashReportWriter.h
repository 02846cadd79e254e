#pragma once

#include "crashreport/CrashHandling.h"
#include "settings/CrashReporterSettings.h"
#include "storage/ReportFile.h"

#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// The report file the settings name: `BugRepFile` in `executableFolder`
// (default: the executable's folder), falling back to "CrashReports" under the
// user's data folder whenever that file cannot be written.
[[nodiscard]] std::optional<ReportFile> reportFileFor(const CrashReporterSettings& settings,
                                                      const QString& executableFolder = QString());

// "Write the report": puts a crash report into the report file once, after
// the dialog has been left, and marks it written.
// The box text for a report that no file took: `StoreFailMsg` with "%places%" replaced by one
// line per file tried, with what went wrong there.
[[nodiscard]] QString storeFailureText(const CrashReporterSettings& settings,
                                       const ReportFile::Failure& failure);

class CrashReportWriter {
public:
    // `executableFolder`: where a report file named without a folder lies;
    // by default the executable's folder.
    explicit CrashReportWriter(const CrashReporterSettings& settings,
                               QString executableFolder = QString());

    // Waits for the report to be complete, then writes it. True when it is in
    // the file, now or by an earlier call (a report goes in only once). False
    // when there is no report, the settings keep reports out of the file
    // (`AutoSave` off, or `AutoSaveIfNotSent` and the report was sent) or the
    // file could not be written. A report that no file took is lost: that is
    // logged as a warning, and `whyNot` (when given) gets the places tried;
    // its list stays empty when nothing was to be written.
    bool write(CrashHandling& report, ReportFile::Failure* whyNot = nullptr) const;

    // The report file the settings name (with its fallback folder).
    [[nodiscard]] std::optional<ReportFile> file() const;

private:
    CrashReporterSettings settings_;
    QString executableFolder_;
};

} // namespace rozpakuj::errorreport
