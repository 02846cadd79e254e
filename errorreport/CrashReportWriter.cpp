/*
 * Writes a crash report to the file the settings name, at most once per report. A report already
 * written counts as success. AutoSave must be on, and with AutoSaveIfNotSent a report already sent
 * is skipped. The report is marked written only after the file write succeeds.
 */
#include "CrashReportWriter.h"

namespace rozpakuj::errorreport {

CrashReportWriter::CrashReportWriter(const CrashReporterSettings& settings,
                                     QString executableFolder)
    : settings_(settings), executableFolder_(std::move(executableFolder)) {}

std::optional<ReportFile> CrashReportWriter::file() const {
    return ReportFile::fromSettings(settings_, executableFolder_);
}

bool CrashReportWriter::write(CrashReport& report) const {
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
