/*
 * Resolves the report file the settings describe and puts a crash handling's finished report into
 * it at most once. reportFileFor() builds the ReportFile from the settings and a folder alone, so
 * the writer and the sender resolve the same file. write() checks the handling's written mark and
 * the AutoSave settings before it waits for the report, and it marks the handling written only
 * after the file took the report.
 */
#include "crashreport/CrashReportWriter.h"

#include "crashreport/Log.h"

#include "core/ProgramIdentity.h"

#include <QFileInfo>

namespace rozpakuj::errorreport {

CrashReportWriter::CrashReportWriter(const CrashReporterSettings& settings,
                                     QString executableFolder)
    : settings_(settings), executableFolder_(std::move(executableFolder)) {}

std::optional<ReportFile> reportFileFor(const CrashReporterSettings& settings,
                                        const QString& executableFolder) {
    // Duplicates are kept out only when NoDupExcepts is on and DupExceptDef equals 1; any other
    // DupExceptDef leaves them in.
    const ReportFileContent::Options options{.append = settings.AppendBugReps,
                                             .noDuplicates = settings.NoDupExcepts &&
                                                             settings.DupExceptDef == 1,
                                             .sizeLimit = settings.BugRepFileSize};
    const QFileInfo name(settings.BugRepFile);
    // Any failure to write the named file falls back to the user's data folder.
    const QString fallback = QStringLiteral("CrashReports");
    // An absolute BugRepFile is used as given. A relative one, such as "logs/crash.txt" with the
    // executable folder /opt/app, becomes /opt/app/logs/crash.txt.
    if (name.isAbsolute())
        return ReportFile(name.filePath(), fallback, options);
    const QString base =
        executableFolder.isEmpty() ? ProgramIdentity::running().folder() : executableFolder;
    return ReportFile(QFileInfo(base + u'/' + settings.BugRepFile).absoluteFilePath(), fallback,
                      options);
}

std::optional<ReportFile> CrashReportWriter::file() const {
    return reportFileFor(settings_, executableFolder_);
}

bool CrashReportWriter::write(CrashHandling& report, ReportFile::Failure* whyNot) const {
    // Checked first, so a report already written returns true even when the settings would now
    // keep it out.
    if (report.isWritten())
        return true;
    // These refusals come before currentReport(), so they never wait for a report that is still
    // being completed.
    if (!settings_.AutoSave || (settings_.AutoSaveIfNotSent && report.isSent()))
        return false;
    std::optional<Report> current = report.currentReport();
    if (!current)
        return false;
    const auto target = file();
    if (!target)
        return false;
    ReportFile::Failure failure;
    if (!target->write(*current, &failure)) {
        for (const auto& place : failure.places)
            qCWarning(crashreportLog) << "the crash report could not be stored in" << place.path
                                      << StoreFailureText::reason(place.why);
        // Only this path fills whyNot; the early returns leave it as the caller passed it.
        if (whyNot)
            *whyNot = failure;
        return false;
    }
    // Marked only after a successful write, so after a failure a later call tries again.
    report.markWritten();
    return true;
}

QString storeFailureText(const CrashReporterSettings& settings,
                         const ReportFile::Failure& failure) {
    return StoreFailureText::boxText(settings.StoreFailMsg, failure);
}

} // namespace rozpakuj::errorreport
