#include "CrashHelper.h"

#include "core/ReadFile.h"
#include "crashreport/CrashFilter.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/FatalCrash.h"
#include "settings/CrashReporterSettings.h"
#include "ui/CrashReporterWidgets.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rozpakuj::crashhelper {

using namespace errorreport;

namespace {

constexpr int PacketFd = 0; // standard input
constexpr int VerdictFd = 3;

bool haveDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Nobody to ask: the report goes into the file, the crash into a core dump.
int reportUnseen(int argc, char** argv, const CrashReporterSettings& settings,
                 const CrashPacket& packet, const CrashedProgram& program) {
    QCoreApplication app(argc, argv);
    const ReportSnapshot snapshot = FatalCrash::snapshotOf(packet);
    const CrashFilter filter = CrashFilter::choose(settings, snapshot.record.classChain);
    CrashHandling handling(filter);
    if (!filter.noReport)
        handling.setReport(CrashReportBuilder(settings).complete(snapshot));
    CrashReportWriter(settings, QFileInfo(program.executable).absolutePath()).write(handling);
    FatalCrash::answer(VerdictFd, CrashVerdict::Default);
    return 0;
}

} // namespace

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

int runCrashHelper(int argc, char** argv, const CrashHelperHooks& hooks) {
    if (argc < 2 || std::strcmp(argv[1], "--crash") != 0) {
        std::fprintf(stderr, "usage: rozpakuj-crashhelper --crash PID (started by rozpakuj)\n");
        return 2;
    }
    const std::unique_ptr<CrashPacket> packet = FatalCrash::readPacket(PacketFd);
    if (!packet) {
        std::fprintf(stderr, "rozpakuj-crashhelper: no crash packet\n");
        return 1;
    }
    // Everything about the stopped process first: once answered, it is gone.
    const CrashedProgram program = CrashedProgram::of(packet->pid);
    const std::optional<CrashReporterSettings> settings = CrashReporterSettings::load();
    if (!settings || !settings->Enabled) {
        FatalCrash::answer(VerdictFd, CrashVerdict::Default);
        return 0;
    }
    if (!haveDisplay())
        return reportUnseen(argc, argv, *settings, *packet, program);

    QApplication app(argc, argv);
    if (hooks.afterApplicationCreated)
        hooks.afterApplicationCreated();
    CrashReporter::Effects effects = CrashReporterWidgets::effects();
    // This thread is the user-interface thread, and the only one that asks.
    effects.onUiThread = [](const std::function<void()>& task) { task(); };
    // Leaving the dialog ends the crashed process, not this one's work: the
    // answer goes back, then the helper ends.
    effects.exit = [](int code) {
        FatalCrash::answer(VerdictFd, code == 2 ? CrashVerdict::Restart : CrashVerdict::Close);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    effects.startInstance = [program](const QString&, const QStringList&, const QString&) {
        return startAgain(program);
    };
    const QFileInfo executable(program.executable);
    CrashReporter reporter(*settings, effects,
                           {.executableFolder = executable.absolutePath(),
                            .appFileName = executable.fileName(),
                            .program = program.executable,
                            .arguments = program.arguments,
                            .sender = {}});
    // The program cannot go on after a fatal signal: continue is unavailable.
    reporter.handleSnapshot(FatalCrash::snapshotOf(*packet), false);
    FatalCrash::answer(VerdictFd, CrashVerdict::Close);
    return 0;
}

} // namespace rozpakuj::crashhelper
