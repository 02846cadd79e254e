#include "crashreport/CrashReportWriter.h"

#include "core/ProgramIdentity.h"
#include "storage/StorageFolder.h"

#include <QFileInfo>

namespace rozpakuj::errorreport {

CrashReportWriter::CrashReportWriter(const CrashReporterSettings& settings,
                                     QString executableFolder)
    : settings_(settings), executableFolder_(std::move(executableFolder)) {}

std::optional<ReportFile> reportFileFor(const CrashReporterSettings& settings,
                                        const QString& executableFolder) {
    const ReportFileContent::Options options{.append = settings.AppendBugReps,
                                             .noDuplicates = settings.NoDupExcepts &&
                                                             settings.DupExceptDef == 1,
                                             .sizeLimit = settings.BugRepFileSize};
    const QFileInfo name(settings.BugRepFile);
    if (name.isAbsolute())
        return ReportFile(name.filePath(), options);
    const QString base =
        executableFolder.isEmpty() ? ProgramIdentity::running().folder() : executableFolder;
    const QString preferred = QFileInfo(base + u'/' + settings.BugRepFile).absolutePath();
    const auto folder = StorageFolder::choose(preferred, QStringLiteral("CrashReports"));
    if (!folder)
        return std::nullopt;
    return ReportFile(*folder + u'/' + name.fileName(), options);
}

std::optional<ReportFile> CrashReportWriter::file() const {
    return reportFileFor(settings_, executableFolder_);
}

bool CrashReportWriter::write(CrashHandling& report) const {
    if (report.isWritten())
        return true;
    if (!settings_.AutoSave || (settings_.AutoSaveIfNotSent && report.isSent()))
        return false;
    std::optional<Report> current = report.currentReport();
    if (!current)
        return false;
    const auto target = file();
    if (!target || !target->write(*current))
        return false;
    report.markWritten();
    return true;
}

} // namespace rozpakuj::errorreport
