#include "CrashHelper.h"

#include "core/ReadFile.h"
#include "crashreport/CrashFilter.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "settings/CrashReporterSettings.h"

#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace rozpakuj::crashhelper {

using namespace errorreport;

CrashedProgram CrashedProgram::of(int pid) {
    CrashedProgram program;
    program.pid = pid;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    program.executable = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    program.currentFolder = QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget();
    QByteArray commandLine = readIfExists(proc + QStringLiteral("/cmdline")).value_or(QByteArray());
    if (commandLine.endsWith('\0'))
        commandLine.chop(1);
    const QList<QByteArray> words = commandLine.split('\0');
    for (qsizetype i = 1; i < words.size(); ++i)
        program.arguments.append(QString::fromLocal8Bit(words[i]));
    return program;
}

bool startAgain(const CrashedProgram& program) {
    return !program.executable.isEmpty() &&
           QProcess::startDetached(program.executable, program.arguments, program.currentFolder);
}

int handleCrash(int packetFd, int verdictFd, const CrashHelperEffects& effects) {
    const std::unique_ptr<CrashPacket> packet = FatalCrash::readPacket(packetFd);
    if (!packet) {
        std::fprintf(stderr, "rozpakuj-crashhelper: no crash packet\n");
        return 1;
    }
    // Everything from the stopped process first: once answered, it is gone.
    const CrashedProgram program = CrashedProgram::of(packet->pid);
    const std::optional<CrashReporterSettings> settings = CrashReporterSettings::load();
    if (!settings || !settings->Enabled) {
        FatalCrash::answer(verdictFd, CrashVerdict::Default);
        return 0;
    }
    const ReportSnapshot snapshot = FatalCrash::snapshotOf(*packet);
    const CrashFilter filter = CrashFilter::choose(*settings, snapshot.record.classChain);
    CrashHandling handling(filter);
    if (!filter.noReport)
        handling.setReport(CrashReportBuilder(*settings).complete(snapshot));

    const CrashChoice choice =
        effects.ask ? effects.ask(handling.currentReport().value_or(Report{})) : CrashChoice::Close;
    CrashReportWriter(*settings, QFileInfo(program.executable).absolutePath()).write(handling);
    if (choice == CrashChoice::Restart && effects.restart && effects.restart(program)) {
        FatalCrash::answer(verdictFd, CrashVerdict::Restart);
        return 0;
    }
    FatalCrash::answer(verdictFd, CrashVerdict::Close);
    return 0;
}

} // namespace rozpakuj::crashhelper
