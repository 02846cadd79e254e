#include "CrashHelper.h"

#include "AnswerPipe.h"
#include "CrashedProgramWatch.h"
#include "HelperEndWatch.h"

#include "collect/CommandLine.h"
#include "core/ChildSignals.h"
#include "core/ProcessEnd.h"
#include "core/ProgramIdentity.h"
#include "core/ReadFile.h"
#include "core/SessionBus.h"
#include "crashreport/CrashFilter.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/FatalCrash.h"
#include "settings/CrashReporterSettings.h"
#include "ui/CrashDialog.h"
#include "ui/CrashReporterWidgets.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rozpakuj::crashhelper {

using namespace errorreport;

namespace {

constexpr int PacketFd = 0; // standard input
constexpr int VerdictFd = 3;

bool isScreenless(const QString& platform) {
    const QString name = platform.section(u':', 0, 0);
    return name == u"offscreen" || name == u"minimal";
}

// Nobody to ask: the report goes into the file, the crash into a core dump.
// The crashed process waits meanwhile, so its memory can still be read.
int reportUnseen(const CrashReporterSettings& settings, const CrashPacket& packet,
                 const CrashedProgram& program) {
    const ReportSnapshot snapshot = FatalCrash::snapshotOf(packet);
    const CrashFilter filter = CrashFilter::choose(settings, snapshot.record.classChain);
    CrashHandling handling(filter);
    if (!filter.noReport)
        handling.setReport(CrashReportBuilder(settings).complete(snapshot));
    CrashReportWriter(settings, QFileInfo(program.executable).absolutePath()).write(handling);
    FatalCrash::answer(VerdictFd, CrashVerdict::Default);
    return 0;
}

// The program's own icon, in the sizes a title bar and task bar ask for: the
// icon files its drawing code made at build time, built into this helper.
QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/rozpakuj/rozpakuj-%1.png").arg(size), QSize(size, size));
    return icon;
}

// Sends the "shown" byte when the crash dialog is first painted, that is
// when a screen holds it.
class ShownNotice : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<CrashDialog*>(watched) != nullptr) {
            QCoreApplication::instance()->removeEventFilter(this);
            FatalCrash::answer(VerdictFd, CrashVerdict::Shown);
        }
        return false;
    }
};

} // namespace

Screen Screen::choose(bool screenlessCounts) {
    Screen screen;
    screen.requested = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString first = screen.requested.section(u';', 0, 0);
    if (first.isEmpty() && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return screen;
    if (isScreenless(first)) {
        screen.platforms = screenlessCounts ? screen.requested : QString();
        return screen;
    }
    // Qt tries the platforms in turn; one whose display cannot be opened
    // gives way to the screenless one instead of ending the process.
    const QString wanted =
        !screen.requested.isEmpty()
            ? screen.requested
            : (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? QStringLiteral("wayland;xcb")
                                                            : QStringLiteral("xcb"));
    screen.platforms = wanted + QStringLiteral(";offscreen");
    return screen;
}

bool Screen::reached(const QString& platformName, bool screenlessCounts) const {
    return !isScreenless(platformName) ||
           (screenlessCounts && isScreenless(requested.section(u';', 0, 0)));
}

CrashedProgram CrashedProgram::of(int pid) {
    CrashedProgram program;
    program.pid = pid;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    program.executable = ProgramIdentity::executableOf(pid);
    program.currentFolder = QFileInfo(proc + QStringLiteral("/cwd")).symLinkTarget();
    program.arguments =
        commandLineWords(readIfExists(proc + QStringLiteral("/cmdline")).value_or(QByteArray()))
            .mid(1);
    return program;
}

bool startAgain(const CrashedProgram& program) {
    if (program.executable.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program.executable);
    process.setArguments(program.arguments);
    process.setWorkingDirectory(program.currentFolder);
    // A new instance starts with the default mask and SIGPIPE as it is by
    // default, whatever this helper inherited or set.
    process.setChildProcessModifier([] { ChildSignals{SIGPIPE}.applyHere(); });
    return process.startDetached();
}

int runCrashHelper(int argc, char** argv, const CrashHelperHooks& hooks) {
    if (argc < 2 || std::strcmp(argv[1], "--crash") != 0) {
        std::fprintf(stderr, "usage: rozpakuj-crashhelper --crash PID (started by rozpakuj)\n");
        return 2;
    }
    // Shared with the completion worker, which reads the stacks from it.
    const std::shared_ptr<const CrashPacket> packet = FatalCrash::readPacket(PacketFd);
    if (!packet) {
        std::fprintf(stderr, "rozpakuj-crashhelper: no crash packet\n");
        return 1;
    }
    // Only the process that started this helper may be read and reported:
    // a packet made by hand must not open another process of the user. The
    // parent alone does not prove it (a subreaper adopts an orphaned helper);
    // the starter also holds the answer pipe's read end.
    if (packet->pid != int(getppid())) {
        std::fprintf(stderr,
                     "rozpakuj-crashhelper: the crash packet names process %d, but this helper "
                     "was started by process %d; it reports only the program that started it\n",
                     int(packet->pid), int(getppid()));
        return 2;
    }
    if (QString notTheStarter; !AnswerPipe::readBy(packet->pid, VerdictFd, &notTheStarter)) {
        std::fprintf(stderr,
                     "rozpakuj-crashhelper: %s; it reports only the program that started it\n",
                     qPrintable(notTheStarter));
        return 2;
    }
    // Read at once: the crashed process writes it after the packet.
    const std::optional<Report> shownReport = FatalCrash::readShownReport(PacketFd, *packet);
    // A restarted instance must not hold the verdict pipe open.
    ::fcntl(VerdictFd, F_SETFD, FD_CLOEXEC);
    // An answer to a process that is gone fails instead of ending this one
    // before its report is written.
    ::signal(SIGPIPE, SIG_IGN);
    // The symbolizer drops this variable before it reads debug information;
    // the stacks are read on the completion worker while the window's thread
    // reads the environment, so it goes now, while this is the only thread.
    ::unsetenv("DEBUGINFOD_URLS");
    // Everything about the stopped process first: once answered, it is gone.
    const CrashedProgram program = CrashedProgram::of(packet->pid);
    const std::optional<CrashReporterSettings> settings = CrashReporterSettings::load();
    if (!settings || !settings->Enabled) {
        FatalCrash::answer(VerdictFd, CrashVerdict::Default);
        return 0;
    }
    // Reports go where the crashed program keeps its own (its data folder
    // is named after it), not under this helper's name.
    if (!program.executable.isEmpty())
        QCoreApplication::setApplicationName(QFileInfo(program.executable).fileName());

    // The report of the dialog that was open in the crashed process, as
    // leaving that dialog would have written it.
    if (shownReport) {
        CrashHandling shown;
        shown.setReport(*shownReport);
        CrashReportWriter(*settings, QFileInfo(program.executable).absolutePath()).write(shown);
    }

    const Screen screen = Screen::choose(hooks.screenlessCounts);
    if (screen.platforms.isEmpty()) {
        QCoreApplication app(argc, argv);
        return reportUnseen(*settings, *packet, program);
    }
    qputenv("QT_QPA_PLATFORM", screen.platforms.toLocal8Bit());
    // Nothing of ours starts a session bus (Qt would ask for one).
    SessionBus::keepFromStarting();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    // What a restart starts gets the environment the program had.
    if (screen.requested.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", screen.requested.toLocal8Bit());
    if (!screen.reached(QGuiApplication::platformName(), hooks.screenlessCounts))
        return reportUnseen(*settings, *packet, program);

    if (hooks.afterApplicationCreated)
        hooks.afterApplicationCreated();
    CrashReporter::Effects effects = CrashReporterWidgets::effects();
    // This thread is the user-interface thread, and the only one that asks.
    effects.onUiThread = [](const std::function<void()>& task) { task(); };
    // Leaving the dialog ends the crashed process, not this one's work: the
    // answer goes back, then the helper ends.
    effects.exit = [](int code) {
        FatalCrash::answer(VerdictFd, code == 2 ? CrashVerdict::Restart : CrashVerdict::Close);
        endProcess(0);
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
    // The crashed program ended under the dialog (killed, logged out): the
    // report is kept with what was typed, and nothing is left on screen.
    CrashedProgramWatch watch(packet->pid);
    QObject::connect(&watch, &CrashedProgramWatch::ended, &app, [&reporter] {
        CrashReporterWidgets::keepTypedValues();
        reporter.writeShownReport();
        endProcess(0);
    });
    // The session ends (SIGTERM, SIGHUP) or the display goes away under the
    // dialog: the report is kept with what was typed. Nobody chose close or
    // restart, so the crash takes its default action, as without a screen.
    const HelperEndWatch ends([&reporter](int signal) {
        CrashReporterWidgets::keepTypedValues();
        reporter.writeShownReport();
        FatalCrash::answer(VerdictFd, CrashVerdict::Default);
        if (signal != 0)
            endByDefaultAction(signal);
        endProcess(1);
    });
    ShownNotice shown;
    app.installEventFilter(&shown);
    // The program cannot go on after a fatal signal: continue is unavailable.
    // The dialog first: the stacks (the process's modules read, each thread
    // traced) are read on the completion worker meanwhile; the process waits
    // for the verdict until the report is complete.
    reporter.handleSnapshot(
        FatalCrash::packetSnapshotOf(*packet), false,
        {.read = [packet](ReportSnapshot& snapshot) { FatalCrash::readStacks(*packet, snapshot); },
         .otherThreadsExpected = FatalCrash::hasOtherThreads(*packet)});
    FatalCrash::answer(VerdictFd, CrashVerdict::Close);
    return 0;
}

} // namespace rozpakuj::crashhelper
