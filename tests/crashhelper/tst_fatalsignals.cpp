// Fatal signals and std::terminate end in the crash helper's report and its
// verdict. Out of process: the crasher really crashes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "SkipForWant.h"
#include "capture/CrashPacket.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString ReportFile =
    QFileInfo(QStringLiteral(CRASHER)).absolutePath() + QStringLiteral("/raport_bledu.txt");

// The lines of a report section ("title:" up to the next empty line).
QStringList section(const QStringList& lines, const QString& title) {
    const qsizetype start = lines.indexOf(title + u':');
    if (start < 0)
        return {};
    QStringList result;
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].isEmpty(); ++i)
        result.append(lines[i]);
    return result;
}

QString field(const QStringList& lines, const QString& name) {
    const QRegularExpression pattern(
        QStringLiteral("^%1\\s*: (.*)$").arg(QRegularExpression::escape(name)));
    for (const QString& line : lines) {
        const auto match = pattern.match(line);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

struct Run {
    QProcess::ExitStatus status;
    int code;
    QByteArray output;
};

Run crash(const QStringList& arguments, const QString& answer, const QString& folder = {},
          const QString& helper = {}, const QStringList& environmentChanges = {}) {
    QProcess crasher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROZPAKUJ_CRASH_ANSWER"), answer);
    // "NAME=value" sets, "NAME" removes.
    for (const QString& change : environmentChanges) {
        if (change.contains(u'='))
            environment.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
        else
            environment.remove(change);
    }
    if (!helper.isEmpty())
        environment.insert(QStringLiteral("CRASHER_HELPER"), helper);
    crasher.setProcessEnvironment(environment);
    crasher.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        crasher.setWorkingDirectory(folder);
    crasher.start(QStringLiteral(CRASHER), arguments);
    crasher.waitForFinished(120000);
    return {crasher.exitStatus(), crasher.exitCode(), crasher.readAll()};
}

// A stand-in helper in `folder`: a shell script of `body`; empty when it
// could not be made.
QString stubHelper(const QTemporaryDir& folder, const QByteArray& body) {
    const QString path = folder.filePath(QStringLiteral("stub-helper"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0)
        return {};
    script.close();
    return script.setPermissions(QFile::permissions(path) | QFileDevice::ExeOwner) ? path
                                                                                   : QString();
}

// A running process that is not a zombie.
bool isRunning(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The child of `parent` that runs the executable named `name`; 0 when none does.
qint64 childRunning(qint64 parent, const QString& name) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (fields.value(1).toLongLong() == parent && exe.endsWith(u'/' + name))
            return entry.toLongLong();
    }
    return 0;
}

// Ends a process a failing check would leave behind.
struct Reaper {
    qint64 pid = 0;
    ~Reaper() {
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
};

// An anonymous pipe, as the fatal-signal handler makes the answer pipe, kept
// above the descriptors a child is given so that placing it there clobbers
// neither end.
class AnswerPipe {
public:
    AnswerPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        read_ = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 100);
        write_ = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 100);
        ::close(ends[0]);
        ::close(ends[1]);
    }
    ~AnswerPipe() { closeHere(); }
    Q_DISABLE_COPY_MOVE(AnswerPipe)
    [[nodiscard]] bool isOpen() const { return read_ >= 0 && write_ >= 0; }
    // In a started child: the write end as descriptor 3 (the helper's) and,
    // with `readEnd`, the read end as 4.
    void placeInChild(bool readEnd) const {
        ::dup2(write_, 3);
        if (readEnd)
            ::dup2(read_, 4);
    }
    void closeHere() {
        for (int* fd : {&read_, &write_}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    int read_ = -1;
    int write_ = -1;
};

// The environment of a helper run by hand: a temporary home, no screen.
QProcessEnvironment handRunEnvironment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

QString reportText() {
    QFile file(ReportFile);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A packet as the fatal-signal handler of process `pid` would send it.
QByteArray packetOf(qint64 pid) {
    using rozpakuj::errorreport::CrashPacket;
    auto packet = std::make_unique<CrashPacket>();
    packet->magic = CrashPacket::Magic;
    packet->version = CrashPacket::Version;
    packet->signal = SIGSEGV;
    packet->pid = std::int32_t(pid);
    packet->tid = std::int32_t(pid);
    packet->timeSeconds = std::time(nullptr);
    return QByteArray(reinterpret_cast<const char*>(packet.get()), sizeof(CrashPacket));
}

} // namespace

class TestFatalSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(ReportFile); }
    void cleanupTestCase() { QFile::remove(ReportFile); }

    void reportHoldsTheFaultingContext_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("exceptionClass");
        QTest::addColumn<QString>("function");    // named in the call stack's first line
        QTest::addColumn<QString>("instruction"); // of the line marked ">"
        QTest::newRow("null write") << "null-write"
                                    << "SIGSEGV"
                                    << "writeThroughNull"
                                    << "mov";
        QTest::newRow("abort") << "abort"
                               << "SIGABRT"
                               << ""
                               << "";
        QTest::newRow("division by zero") << "divide"
                                          << "SIGFPE"
                                          << "divide"
                                          << "div";
        QTest::newRow("stack overflow") << "stack-overflow"
                                        << "SIGSEGV"
                                        << "recurse"
                                        << "";
        QTest::newRow("exception escaping a thread") << "thread-exception"
                                                     << "std::runtime_error"
                                                     << ""
                                                     << "call";
    }
    void reportHoldsTheFaultingContext() {
        QFETCH(QString, mode);
        QFETCH(QString, exceptionClass);
        QFETCH(QString, function);
        QFETCH(QString, instruction);

        const Run run = crash({mode}, QStringLiteral("close"));
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 1, run.output.constData());
        // The crash reporter's dialog, from the helper: nothing can go on.
        QVERIFY2(run.output.contains("crash dialog: crasher, continue disabled\n"),
                 run.output.constData());

        QFile file(ReportFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(field(lines, QStringLiteral("exception class")), exceptionClass);

        const QStringList registers = section(lines, QStringLiteral("cpu registers"));
        const QString allRegisters = registers.join(u'\n');
        // A signal's context holds every register: none is unknown.
        QVERIFY2(
            QRegularExpression(QStringLiteral("RIP = [0-9a-f]{16}")).match(allRegisters).hasMatch(),
            qPrintable(allRegisters));
        QVERIFY2(!allRegisters.contains(QStringLiteral("not captured")), qPrintable(allRegisters));

        const QStringList dump = section(lines, QStringLiteral("stack dump"));
        QVERIFY2(dump.size() >= 16, qPrintable(dump.join(u'\n')));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{16}  [0-9a-f]{2} "))
                    .match(dump[0])
                    .hasMatch());

        const QStringList listing = section(lines, QStringLiteral("disassembling"));
        const auto marked = std::find_if(listing.begin(), listing.end(),
                                         [](const QString& l) { return l.startsWith(u'>'); });
        QVERIFY2(marked != listing.end(), qPrintable(listing.join(u'\n')));
        QVERIFY2(marked->contains(instruction), qPrintable(*marked));

        if (!function.isEmpty()) {
            const QStringList stack = section(lines, QStringLiteral("call stack"));
            QVERIFY2(stack.size() > 1 && stack[1].contains(function),
                     qPrintable(stack.join(u'\n')));
        }
        if (mode == QLatin1String("thread-exception")) {
            QCOMPARE(field(lines, QStringLiteral("exception message")),
                     QStringLiteral("Błąd w wątku roboczym"));
            const QStringList stack = section(lines, QStringLiteral("call stack"));
            QVERIFY2(stack.value(0).contains(QStringLiteral("\"crasher-worker\"")),
                     qPrintable(stack.join(u'\n')));
            // The main thread, read from outside, waits for the worker.
            const QString others = section(lines, QStringLiteral("other threads")).join(u'\n');
            QVERIFY2(others.contains(QStringLiteral("\"crasher\" (main thread):")) &&
                         others.contains(QStringLiteral("throwOnThread")),
                     qPrintable(others));
        }
    }

    // The dialog's window carries the program's icon, as every window of ours.
    void theDialogCarriesTheProgramsIcon() {
        const Run run = crash({QStringLiteral("null-write")}, QStringLiteral("close"));
        QVERIFY2(run.output.contains("crash dialog icon: 16 24 32 48 64\n"),
                 run.output.constData());
    }

    // Escape leaves the dialog as close does.
    void secondCrashInTheSamePlaceCountsTwo() {
        QCOMPARE(crash({QStringLiteral("null-write")}, QStringLiteral("close")).code, 1);
        QCOMPARE(crash({QStringLiteral("null-write")}, QStringLiteral("escape")).code, 1);
        QFile file(ReportFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.count(QStringLiteral("cpu registers:")), 1);
        QCOMPARE(field(lines, QStringLiteral("count")), QStringLiteral("2"));
    }

    // Without a helper the signal takes its default action (a core dump
    // where the system keeps them), and nothing is reported.
    void withoutHelperTheDefaultActionEndsIt() {
        const Run run = crash({QStringLiteral("null-write")}, QStringLiteral("close"), {},
                              QStringLiteral("/nonexistent/rozpakuj-crashhelper"));
        QCOMPARE(run.status, QProcess::CrashExit);
        QCOMPARE(run.code, SIGSEGV);
        QVERIFY(!QFile::exists(ReportFile));
    }

    // A fault on another thread while the first is being handled takes the
    // default action: nothing in the process can be trusted twice. The
    // helper here takes the packet and never answers.
    void secondFaultTakesTheDefaultAction() {
        QTemporaryDir folder;
        const QString silent = stubHelper(folder, "exec cat >/dev/null\n");
        QVERIFY(!silent.isEmpty());
        const Run run =
            crash({QStringLiteral("second-fault")}, QStringLiteral("close"), {}, silent);
        QCOMPARE(run.status, QProcess::CrashExit);
        QCOMPARE(run.code, SIGSEGV);
        QVERIFY(!QFile::exists(ReportFile));
    }

    // The program itself finds the helper beside it: a fault while it runs
    // starts it, and with no screen (the tests' platform) the helper reports
    // beside the program and the signal's default action ends it.
    void theProgramFindsTheHelperBesideIt() {
        const QString programReport =
            QFileInfo(QStringLiteral(PROGRAM)).absolutePath() + QStringLiteral("/raport_bledu.txt");
        QFile::remove(programReport);
        const struct Cleanup {
            QString file;
            ~Cleanup() { QFile::remove(file); }
        } cleanup{programReport};
        QProcess program;
        program.start(QStringLiteral(PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();
        // The handler is in place once SIGSEGV shows as caught.
        const auto caught = [pid] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            const QByteArray all = status.readAll();
            const qsizetype at = all.indexOf("SigCgt:");
            return at >= 0 &&
                   (all.mid(at + 7, 17).trimmed().toULongLong(nullptr, 16) >> (SIGSEGV - 1)) & 1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(caught(), 30000);
        QVERIFY(::kill(pid_t(pid), SIGSEGV) == 0);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGSEGV);
        QFile file(programReport);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(field(lines, QStringLiteral("exception class")), QStringLiteral("SIGSEGV"));
        QCOMPARE(field(lines, QStringLiteral("executable")),
                 QFileInfo(QStringLiteral(PROGRAM)).canonicalFilePath());
    }

    // The program killed or its session closed while the helper's dialog is
    // up: the helper writes the report and ends at once, and no dialog stays
    // behind for a process that is gone.
    void helperEndsWithItsProgram_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
    }
    void helperEndsWithItsProgram() {
        QFETCH(int, signal);
        QProcess crasher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROZPAKUJ_CRASH_ANSWER"), QStringLiteral("wait"));
        crasher.setProcessEnvironment(environment);
        crasher.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&crasher, &QProcess::readyRead, this, [&] { output += crasher.readAll(); });
        crasher.start(QStringLiteral(CRASHER), {QStringLiteral("null-write")});
        QVERIFY(crasher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("crash dialog:"), 60000);
        const Reaper helper{childRunning(crasher.processId(), QStringLiteral("helper_probe"))};
        QVERIFY2(helper.pid != 0, output.constData());

        QVERIFY(::kill(pid_t(crasher.processId()), signal) == 0);
        QVERIFY(crasher.waitForFinished(30000));
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        QCOMPARE(crasher.exitCode(), signal);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(helper.pid), 20000);

        QFile file(ReportFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(field(lines, QStringLiteral("exception class")), QStringLiteral("SIGSEGV"));
    }

    // Where nobody can see a dialog (a screenless platform, a display that
    // cannot be opened) the helper writes the report and answers at once:
    // the program ends by the signal's default action instead of waiting.
    void withoutAScreenTheReportIsWrittenAndTheProgramEnds_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("offscreen") << QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
        QTest::newRow("minimal") << QStringList{QStringLiteral("QT_QPA_PLATFORM=minimal")};
        QTest::newRow("display that cannot be opened")
            << QStringList{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("WAYLAND_DISPLAY"),
                           QStringLiteral("DISPLAY=:4093")};
    }
    void withoutAScreenTheReportIsWrittenAndTheProgramEnds() {
        QFETCH(QStringList, environment);
        const Run run = crash({QStringLiteral("null-write")}, QStringLiteral("close"), {},
                              QStringLiteral(HELPER), environment);
        QCOMPARE(run.status, QProcess::CrashExit);
        QCOMPARE(run.code, SIGSEGV);
        QVERIFY2(!run.output.contains("crash dialog:"), run.output.constData());
        QFile file(ReportFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(field(lines, QStringLiteral("exception class")), QStringLiteral("SIGSEGV"));
    }

    // A helper that takes the packet and never shows a dialog holds the
    // program only for the bounded wait, then the default action ends it.
    // The stand-in stays until its parent has gone.
    void aHelperThatShowsNothingIsNotWaitedForEver() {
        QTemporaryDir folder;
        const QString stuck =
            stubHelper(folder, "while kill -0 $PPID 2>/dev/null; do sleep 0.1; done\n");
        QVERIFY(!stuck.isEmpty());
        const Run run = crash({QStringLiteral("null-write")}, QStringLiteral("close"), {}, stuck);
        QCOMPARE(run.status, QProcess::CrashExit);
        QCOMPARE(run.code, SIGSEGV);
        QVERIFY(!QFile::exists(ReportFile));
    }

    // The helper serves only the process that started it: a packet naming
    // another process of the user is refused with exit code 2, and nothing
    // of that process is read or written.
    void aPacketOfAnotherProcessIsRefused() {
        QTemporaryDir home;
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(other.waitForStarted());
        const Reaper otherReaper{other.processId()};
        const QByteArray output =
            runHelperUnder(home.path(), [&](qint64) { return packetOf(other.processId()); });
        QVERIFY2(output.contains("helper exit 2"), output.constData());
        QVERIFY2(output.contains("started by"), output.constData());
        QVERIFY2(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(QDir(home.path()).entryList().join(u' ')));
    }

    // A process whose parent ends is adopted by a subreaper (as `systemd
    // --user` is), so the helper's parent is then a process that never
    // started it. Here this test is the subreaper: a shell starts the helper
    // and ends, and the packet, sent only then, names this process. It does
    // not hold the answer pipe, so the helper refuses it.
    void aHelperAdoptedByASubreaperIsRefused() {
        QTemporaryDir home;
        QTemporaryDir pipes;
        const QString packetFifo = pipes.filePath(QStringLiteral("packet"));
        QVERIFY(::mkfifo(QFile::encodeName(packetFifo).constData(), 0600) == 0);
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        const struct Unsubreaper {
            ~Unsubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
        } unsubreaper;

        AnswerPipe answers;
        QVERIFY(answers.isOpen());
        QProcess middle;
        middle.setProcessEnvironment(handRunEnvironment(home.path()));
        middle.setChildProcessModifier([&answers] { answers.placeInChild(false); });
        const QString said = pipes.filePath(QStringLiteral("stderr"));
        middle.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("\"$0\" --crash \"$1\" <\"$2\" 2>\"$3\" & echo $!"),
                      QStringLiteral(HELPER), QString::number(::getpid()), packetFifo, said});
        answers.closeHere();
        QVERIFY(middle.waitForFinished(30000));
        const Reaper helper{middle.readAllStandardOutput().trimmed().toLongLong()};
        QVERIFY(helper.pid > 0);

        QFile packet(packetFifo);
        QVERIFY(packet.open(QIODevice::WriteOnly));
        QCOMPARE(packet.write(packetOf(::getpid())),
                 qint64(sizeof(rozpakuj::errorreport::CrashPacket)));
        packet.close();

        // Not this process's to wait for: Qt's own child handling may reap it.
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(helper.pid), 60000);
        QFile told(said);
        QVERIFY(told.open(QIODevice::ReadOnly));
        const QByteArray message = told.readAll();
        QVERIFY2(message.contains("does not hold the other end of the answer pipe"),
                 message.constData());
        QVERIFY(!QFile::exists(ReportFile));
        QVERIFY2(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(QDir(home.path()).entryList().join(u' ')));
    }

    // The session ends under the helper's dialog with the send assistant open:
    // SIGTERM or SIGHUP to the helper (and the program) writes the report with
    // what was typed. Nobody chose close or restart: a program still there
    // takes the fault's default action.
    void helperEndsWithTheSession_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("programToo");
        QTest::newRow("SIGTERM to the helper") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP to the helper") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM to both") << int(SIGTERM) << true;
    }
    void helperEndsWithTheSession() {
        QFETCH(int, signal);
        QFETCH(bool, programToo);
        QProcess crasher;
        QByteArray output;
        const Reaper helper{startTyping(crasher, output, {})};
        QVERIFY2(helper.pid != 0, output.constData());

        QVERIFY(::kill(pid_t(helper.pid), signal) == 0);
        if (programToo)
            QVERIFY(::kill(pid_t(crasher.processId()), signal) == 0);
        QVERIFY(crasher.waitForFinished(30000));
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        if (!programToo)
            QCOMPARE(crasher.exitCode(), SIGSEGV);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(helper.pid), 20000);
        const QStringList lines = reportText().split(QStringLiteral("\r\n"));
        QCOMPARE(field(lines, QStringLiteral("exception class")), QStringLiteral("SIGSEGV"));
        QVERIFY2(reportText().contains(u"Jan Kowalski"), qPrintable(reportText()));
    }

    // The X server goes away under the dialog (a logout): Qt ends the helper
    // after "The X11 connection broke", and the report with what was typed is
    // written first.
    void helperWritesTheReportWhenTheDisplayGoes() {
        QProcess xserver;
        xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("800x600x24")});
        if (!xserver.waitForStarted())
            ROZPAKUJ_SKIP_FOR_WANT(QStringLiteral("no Xvfb to give the helper a display"));
        // A failing check still ends it so that it cleans up after itself.
        const struct EndServer {
            QProcess& server;
            ~EndServer() {
                if (server.state() != QProcess::NotRunning) {
                    server.terminate();
                    server.waitForFinished(10000);
                }
            }
        } endServer{xserver};
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 30000);
        const QString display = u':' + QString::fromLatin1(xserver.readLine().trimmed());

        QProcess crasher;
        QByteArray output;
        const Reaper helper{startTyping(
            crasher, output,
            {QStringLiteral("DISPLAY=") + display, QStringLiteral("QT_QPA_PLATFORM=xcb")})};
        QVERIFY2(helper.pid != 0, output.constData());

        // Ended as a logout ends it, so it removes its socket and lock file.
        xserver.terminate();
        QVERIFY(xserver.waitForFinished(10000));
        QVERIFY(crasher.waitForFinished(30000));
        QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);
        QCOMPARE(crasher.exitCode(), SIGSEGV);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(helper.pid), 20000);
        QVERIFY2(reportText().contains(u"Jan Kowalski"),
                 qPrintable(QString::fromLocal8Bit(output) + reportText()));
    }

    // An installed program's reports of fatal signals go into its own data
    // folder, named after the program, where its other reports are; the
    // helper's name names nothing the user knows. The crashed program here
    // is the shell that starts the helper, installed under /usr.
    void reportsGoWhereTheCrashedProgramKeepsItsOwn() {
        const QFileInfo shell(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath());
        if (!shell.absoluteFilePath().startsWith(QStringLiteral("/usr/")))
            QSKIP("the shell is not installed under /usr here");
        QTemporaryDir home;
        const QByteArray output =
            runHelperUnder(home.path(), [](qint64 shellPid) { return packetOf(shellPid); });
        QVERIFY2(output.contains("helper exit 0"), output.constData());
        const QString data = home.filePath(QStringLiteral("data/"));
        QVERIFY2(QFile::exists(data + shell.fileName() +
                               QStringLiteral("/CrashReports/raport_bledu.txt")),
                 qPrintable(output + QDir(data).entryList().join(u' ')));
        QVERIFY(!QFile::exists(data + QStringLiteral("rozpakuj-crashhelper")));
    }

    // Restart: a new instance with the same arguments in the same folder,
    // then exit code 2.
    void restartStartsANewInstance() {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("marker"));
        const Run run =
            crash({QStringLiteral("null-write"), marker}, QStringLiteral("restart"), folder.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 2, run.output.constData());
        // The new instance runs on its own after this one ended.
        const auto written = [&marker] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll())
                                                  : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!written().isEmpty(), 30000);
        QCOMPARE(written(), QStringLiteral("restarted in ") + QDir(folder.path()).canonicalPath());
    }

    // The restarted instance starts with no signal blocked: its own fault
    // brings its own dialog and report (the second of the same place, so
    // counted 2) instead of a silent death.
    void aRestartedInstanceReportsItsOwnFault() {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("marker"));
        const Run run = crash({QStringLiteral("fault-again"), marker}, QStringLiteral("restart"),
                              folder.path());
        QCOMPARE(run.status, QProcess::NormalExit);
        QVERIFY2(run.code == 2, run.output.constData());
        const auto told = [&marker] {
            QFile file(marker + QStringLiteral(".out"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(told().contains("crash dialog: crasher, continue disabled"),
                                  told().constData(), 60000);
        const auto count = [] {
            QFile file(ReportFile);
            return file.open(QIODevice::ReadOnly)
                       ? field(QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")),
                               QStringLiteral("count"))
                       : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral("2"), 60000);
    }

private:
    // Starts the crasher with the helper's assistant open and a name typed
    // into it; the helper's pid, 0 when it did not get that far.
    qint64 startTyping(QProcess& crasher, QByteArray& output,
                       const QStringList& environmentChanges) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ROZPAKUJ_CRASH_ANSWER"), QStringLiteral("type"));
        for (const QString& change : environmentChanges)
            environment.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        crasher.setProcessEnvironment(environment);
        crasher.setProcessChannelMode(QProcess::MergedChannels);
        connect(&crasher, &QProcess::readyRead, this, [&] { output += crasher.readAll(); });
        crasher.start(QStringLiteral(CRASHER), {QStringLiteral("null-write")});
        if (!crasher.waitForStarted())
            return 0;
        if (!QTest::qWaitFor([&] { return output.contains("typed"); }, 60000))
            return 0;
        return childRunning(crasher.processId(), QStringLiteral("helper_probe"));
    }

    // Runs the real helper by hand under a shell in a temporary home with no
    // screen, the shell's pid given to `packet`; the shell's output, which
    // ends with "helper exit N".
    template <typename Packet> QByteArray runHelperUnder(const QString& home, Packet packet) {
        QProcess shell;
        shell.setProcessEnvironment(handRunEnvironment(home));
        shell.setProcessChannelMode(QProcess::MergedChannels);
        // The shell holds the answer pipe's read end, as a crashed program does.
        AnswerPipe answers;
        if (!answers.isOpen())
            return "no answer pipe";
        shell.setChildProcessModifier([&answers] { answers.placeInChild(true); });
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" --crash $$ 4<&-; echo \"helper exit $?\""),
                     QStringLiteral(HELPER)});
        answers.closeHere();
        if (!shell.waitForStarted())
            return "shell not started";
        shell.write(packet(shell.processId()));
        shell.closeWriteChannel();
        if (!shell.waitForFinished(60000)) {
            ::kill(pid_t(childRunning(shell.processId(), QStringLiteral("rozpakuj-crashhelper"))),
                   SIGKILL);
            shell.waitForFinished(10000);
        }
        return shell.readAll();
    }
};

QTEST_GUILESS_MAIN(TestFatalSignals)
#include "tst_fatalsignals.moc"
