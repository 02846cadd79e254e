#include "crashreport/CrashReportWriter.h"

#include "crashreport/Log.h"

#include "core/ProgramIdentity.h"

#include <QFileInfo>

#include <cstring>

namespace rozpakuj::errorreport {

namespace {

// What went wrong at one place, in the user's words (the system's own after a colon).
QString reasonText(const WriteFailure& why) {
    QString text;
    switch (why.cause) {
    case WriteFailure::Cause::Folder:
        text = QStringLiteral("nie można utworzyć folderu");
        break;
    case WriteFailure::Cause::Lock:
        text = QStringLiteral("plik jest zajęty przez inny proces");
        break;
    case WriteFailure::Cause::NoRights:
        text = QStringLiteral("brak prawa zapisu w folderze");
        break;
    case WriteFailure::Cause::Open:
        text = QStringLiteral("nie można otworzyć pliku");
        break;
    case WriteFailure::Cause::Read:
        text = QStringLiteral("nie można odczytać pliku");
        break;
    case WriteFailure::Cause::Write:
    case WriteFailure::Cause::Declined:
        text = QStringLiteral("nie można zapisać pliku");
        break;
    case WriteFailure::Cause::Owner:
        text = QStringLiteral("plik należy do innego użytkownika");
        break;
    }
    if (why.error != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(why.error));
    return text;
}

} // namespace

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
    // Any failure to write the named file falls back to the user's data folder.
    const QString fallback = QStringLiteral("CrashReports");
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
    if (report.isWritten())
        return true;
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
            qCWarning(crashreportLog)
                << "the crash report could not be stored in" << place.path << reasonText(place.why);
        if (whyNot)
            *whyNot = failure;
        return false;
    }
    report.markWritten();
    return true;
}

QString storeFailureText(const CrashReporterSettings& settings,
                         const ReportFile::Failure& failure) {
    QStringList lines;
    for (const auto& place : failure.places)
        lines << QStringLiteral("• %1\n   %2").arg(place.path, reasonText(place.why));
    QString text = settings.StoreFailMsg;
    return text.replace(QStringLiteral("%places%"), lines.join(u'\n'));
}

} // namespace rozpakuj::errorreport
