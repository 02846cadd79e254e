// Fatal signals and std::terminate end in the crash helper's report and its
// verdict. Out of process: the crasher really crashes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <signal.h>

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
          const QString& helper = {}) {
    QProcess crasher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ROZPAKUJ_CRASH_ANSWER"), answer);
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
        const QString silent = folder.filePath(QStringLiteral("silent-helper"));
        QFile script(silent);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec cat >/dev/null\n");
        script.close();
        script.setPermissions(QFile::permissions(silent) | QFileDevice::ExeOwner);
        const Run run =
            crash({QStringLiteral("second-fault")}, QStringLiteral("close"), {}, silent);
        QCOMPARE(run.status, QProcess::CrashExit);
        QCOMPARE(run.code, SIGSEGV);
        QVERIFY(!QFile::exists(ReportFile));
    }

    // The program itself finds the helper beside it: a fault while it runs
    // starts it (its dialog then waits for a user); a helper that dies
    // leaves the program to the signal's default action.
    void theProgramFindsTheHelperBesideIt() {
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
        const auto helper = [pid]() -> qint64 {
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                const QString exe =
                    QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
                if (fields.value(1).toLongLong() == pid &&
                    exe.endsWith(QStringLiteral("/rozpakuj-crashhelper")))
                    return entry.toLongLong();
            }
            return 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(helper() != 0, 30000);
        // Its dialog waits for a user: a failing check must not leave it behind.
        const struct Reaper {
            qint64 pid;
            ~Reaper() { ::kill(pid_t(pid), SIGKILL); }
        } reaper{helper()};
        QCOMPARE(
            QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(reaper.pid)).symLinkTarget())
                .absolutePath(),
            QFileInfo(QStringLiteral(PROGRAM)).absolutePath());
        QVERIFY(::kill(pid_t(reaper.pid), SIGKILL) == 0);
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGSEGV);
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
};

QTEST_GUILESS_MAIN(TestFatalSignals)
#include "tst_fatalsignals.moc"
