// How the crash reporter ends a real run of the program that fails while
// starting up: the dialog's endings, restart, repeats, filters, and the
// checksum self-test of a stamped and then damaged executable.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Processes whose parent is this test (it adopts orphans as a subreaper).
QList<qint64> adoptedChildren() {
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = contentOf(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == getpid())
            pids << pid;
    }
    return pids;
}

// The crash helper beside the probe for one case, removed when the case ends.
struct HelperBeside {
    QString path;
    ~HelperBeside() { QFile::remove(path); }
};

} // namespace

class TestCrashReporterProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString probe_;

    QString reportFile() const { return dir_.filePath(QStringLiteral("raport_bledu.txt")); }

    struct Run {
        int exitCode = -1;
        QString output;
        qint64 pid = 0;
    };
    Run run(const QString& program, const QStringList& arguments, const QString& folder = {},
            bool missingLibrary = true) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No desktop: nothing can reach a mail program.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (missingLibrary)
            env.insert(QStringLiteral("ROZPAKUJ_CLIENT_LIBRARY"),
                       QStringLiteral("/nonexistent/libfbclient.so.2"));
        probe.setProcessEnvironment(env);
        if (!folder.isEmpty())
            probe.setWorkingDirectory(folder);
        probe.start(program, arguments);
        Run result;
        result.pid = probe.processId();
        if (!probe.waitForFinished(120000))
            return result;
        result.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2;
        result.output = QString::fromUtf8(probe.readAllStandardOutput());
        return result;
    }

    // Header lines "name: value" of the reports in the file.
    QStringList headerValues(const QString& name) const {
        QStringList values;
        const QStringList lines =
            QString::fromUtf8(contentOf(reportFile())).split(QStringLiteral("\r\n"));
        for (const QString& line : lines) {
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0 && line.left(colon).trimmed() == name)
                values << line.mid(colon + 1).trimmed();
        }
        return values;
    }

private Q_SLOTS:
    void initTestCase() {
        // A restarted instance is orphaned by its first instance; it comes here.
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // A copy of its own: the report file lies beside the executable.
        probe_ = dir_.filePath(QStringLiteral("program_probe"));
        QVERIFY(QFile::copy(QStringLiteral(PROGRAM_PROBE), probe_));
    }
    void init() { QFile::remove(reportFile()); }

    void startUpFailureEndings_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("zamknij aplikację") << "close";
    }
    void startUpFailureEndings() {
        QFETCH(QString, action);
        const Run result = run(probe_, {QStringLiteral("start-up"), QStringLiteral("0"), action});
        QVERIFY2(result.output.contains(u"crash dialog: program_probe, continue disabled"),
                 qPrintable(result.output));
        QVERIFY(!result.output.contains(u"shown"));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(
            headerValues(QStringLiteral("exception class")),
            QStringList{QStringLiteral("EFIBClientError (EFIBError, EDatabaseError, Exception)")});
        QCOMPARE(headerValues(QStringLiteral("exception message")),
                 QStringList{QStringLiteral(
                     "InterBase library /nonexistent/libfbclient.so.2 not found in the path. "
                     "Please install InterBase to use this functionality")});
    }

    // Without a display Qt would abort in the application object, and the
    // abort would be reported as a crash: the program says in one line what
    // it needs and ends with 1, reporting nothing (the crash helper stands
    // beside it, ready to).
    void withoutADisplayOneLineAndNoReport_data() {
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; empty: unset
        QTest::newRow("the default platform") << QString();
        QTest::newRow("X11 asked for") << QStringLiteral("xcb");
        QTest::newRow("Wayland, then X11") << QStringLiteral("wayland;xcb");
    }
    void withoutADisplayOneLineAndNoReport() {
        QFETCH(QString, platform);
        const HelperBeside helper{dir_.filePath(QStringLiteral("rozpakuj-crashhelper"))};
        QVERIFY(QFile::exists(helper.path) ||
                QFile::copy(QStringLiteral(CRASH_HELPER), helper.path));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        probe.setProcessEnvironment(env);
        probe.start(probe_, {QStringLiteral("window-system")});
        QVERIFY(probe.waitForFinished(120000));
        const QString errors = QString::fromUtf8(probe.readAllStandardError());
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 1);
        QCOMPARE(errors, QStringLiteral("rozpakuj: brak pulpitu. Program potrzebuje środowiska "
                                        "graficznego: ustawionej zmiennej DISPLAY lub "
                                        "WAYLAND_DISPLAY.\n"));
        QVERIFY(probe.readAllStandardOutput().isEmpty());
        QVERIFY(!QFileInfo::exists(reportFile()));
        for (const char* name : {"program_probe", "rozpakuj"})
            QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/.local/share/") +
                                       QLatin1String(name)));
    }

    // A fatal signal while the start-up failure's dialog is open: the crash
    // helper writes the report of the exception on screen as well as the
    // signal's own, the one on screen first.
    void aFaultWhileTheDialogIsOpenKeepsBothReports() {
        const HelperBeside helper{dir_.filePath(QStringLiteral("rozpakuj-crashhelper"))};
        QVERIFY(QFile::exists(helper.path) ||
                QFile::copy(QStringLiteral(CRASH_HELPER), helper.path));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("ROZPAKUJ_CLIENT_LIBRARY"),
                   QStringLiteral("/nonexistent/libfbclient.so.2"));
        probe.setProcessEnvironment(env);
        QByteArray output;
        connect(&probe, &QProcess::readyReadStandardOutput, this,
                [&] { output += probe.readAllStandardOutput(); });
        probe.start(probe_,
                    {QStringLiteral("start-up"), QStringLiteral("0"), QStringLiteral("wait")});
        QVERIFY(probe.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("crash dialog:"), 60000);
        QVERIFY(::kill(pid_t(probe.processId()), SIGSEGV) == 0);
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QCOMPARE(probe.exitCode(), SIGSEGV);
        QCOMPARE(
            headerValues(QStringLiteral("exception class")),
            (QStringList{QStringLiteral("EFIBClientError (EFIBError, EDatabaseError, Exception)"),
                         QStringLiteral("SIGSEGV")}));
    }

    void twoFailuresLeaveOneReportCounted() {
        for (int i = 0; i < 2; ++i)
            QCOMPARE(run(probe_, {QStringLiteral("start-up")}).exitCode, 1);
        QCOMPARE(headerValues(QStringLiteral("exception class")).size(), 1);
        QCOMPARE(headerValues(QStringLiteral("count")), QStringList{QStringLiteral("2")});
    }

    void restartStartsANewInstance() {
        QTemporaryDir folder;
        const QStringList arguments{QStringLiteral("start-up"), QStringLiteral("0"),
                                    QStringLiteral("restart")};
        const Run first = run(probe_, arguments, folder.path());
        QVERIFY2(first.output.contains(u"crash dialog: restart"), qPrintable(first.output));
        QCOMPARE(first.exitCode, 2);
        QCOMPARE(headerValues(QStringLiteral("exception class")).size(), 1);

        // The new instance: same program, same arguments, same folder. The launcher in
        // between is a copy of the first instance for a moment, with the same command line;
        // only the new instance, once it runs, names itself in a file there.
        const QList<QByteArray> expected{probe_.toLocal8Bit(), "start-up", "0", "restart"};
        const QString named = QDir(folder.path()).filePath(QStringLiteral("restarted-instance"));
        qint64 child = 0;
        QTRY_VERIFY_WITH_TIMEOUT((child = contentOf(named).toLongLong()) > 0, 60000);
        const auto cleanup = qScopeGuard([child] {
            ::kill(pid_t(child), SIGKILL);
            ::waitpid(pid_t(child), nullptr, 0);
        });
        // Adopted here once the launcher has ended.
        QTRY_VERIFY_WITH_TIMEOUT(adoptedChildren().contains(child), 20000);
        QList<QByteArray> cmdline =
            contentOf(QStringLiteral("/proc/%1/cmdline").arg(child)).split('\0');
        cmdline.removeAll(QByteArray());
        QCOMPARE(cmdline, expected);
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(child)).canonicalFilePath(),
                 QFileInfo(folder.path()).canonicalFilePath());
    }

    void startUpExceptionsByClass_data() {
        QTest::addColumn<QString>("exceptionClass");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("reported");
        // The small box: the title without extension, the message broken at its sentence.
        QTest::newRow("EDBEditError")
            << "EDBEditError"
            << "box title: program_probe\nbox: Wartość w polu \"Archiwum\" jest niepoprawna.\n"
               "Popraw ją i spróbuj znowu."
            << false;
        QTest::newRow("EAbort") << "EAbort"
                                << "" << false;
        QTest::newRow("any other") << "Exception"
                                   << "crash dialog: program_probe, continue disabled" << true;
    }
    void startUpExceptionsByClass() {
        QFETCH(QString, exceptionClass);
        QFETCH(QString, shown);
        QFETCH(bool, reported);
        const Run result =
            run(probe_, {QStringLiteral("start-up-throw"), exceptionClass}, {}, false);
        QVERIFY2(result.output.contains(u"starting up"), qPrintable(result.output));
        if (shown.isEmpty()) {
            QVERIFY2(!result.output.contains(u"box") && !result.output.contains(u"crash dialog"),
                     qPrintable(result.output));
        } else {
            QVERIFY2(result.output.contains(shown), qPrintable(result.output));
        }
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QFile::exists(reportFile()), reported);
    }

    void checksumSelfTest_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("stamped, whole") << false;
        QTest::newRow("stamped, one byte flipped") << true;
    }
    void checksumSelfTest() {
        QFETCH(bool, damaged);
        const QString stamped = dir_.filePath(QStringLiteral("stamped_probe"));
        QFile::remove(stamped);
        QVERIFY(QFile::copy(probe_, stamped));
        QCOMPARE(QProcess::execute(QStringLiteral(STAMP_TOOL), {stamped}), 0);
        if (damaged) {
            QByteArray bytes = contentOf(stamped);
            const qsizetype at = bytes.indexOf("GCC: ");
            QVERIFY(at > 0);
            bytes[at] = char(bytes[at] ^ 0x01);
            QFile file(stamped);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        const Run result = run(stamped, {QStringLiteral("start-up")});
        if (damaged) {
            QVERIFY2(result.output.contains(u"box title: Błąd\nbox: Plik \"stamped_probe\" wygląda "
                                            u"na uszkodzony"),
                     qPrintable(result.output));
            QVERIFY(!result.output.contains(u"crash dialog"));
            QCOMPARE(result.exitCode, 0);
        } else {
            QVERIFY2(result.output.contains(u"crash dialog: stamped_probe"),
                     qPrintable(result.output));
            QCOMPARE(result.exitCode, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrashReporterProcess)
#include "tst_crashreporter_process.moc"
