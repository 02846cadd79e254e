// How errors escaping event handlers end a real run of the program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class TestExceptionLogProcess : public QObject {
    Q_OBJECT

    QString logFile() const {
        // The log sits beside the probe executable under its complete base name with the suffix
        // .elf, so a probe at /b/program_probe logs to /b/program_probe.elf.
        const QFileInfo probe(QStringLiteral(PROGRAM_PROBE));
        return probe.absoluteDir().filePath(probe.completeBaseName() + QStringLiteral(".elf"));
    }

    struct Run {
        int exitCode = -1;
        QStringList lines;
    };
    // Runs the probe with the given arguments and waits up to two minutes; a run that does not
    // finish gives the default Run, exit code -1 and no lines, so the comparisons that follow fail
    // instead of hanging.
    Run run(const QStringList& arguments) {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No desktop: a send would fail fast instead of reaching a mail program.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(PROGRAM_PROBE), arguments);
        if (!probe.waitForFinished(120000))
            return {};
        // A trailing newline leaves one empty last entry, which no prefix count matches.
        return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n')};
    }
    static int count(const QStringList& lines, const QString& prefix) {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QString& l) { return l.startsWith(prefix); }));
    }

private Q_SLOTS:
    // Each row starts without a log, so the count of stored reports belongs to that run alone.
    void init() { QFile::remove(logFile()); }
    void cleanupTestCase() { QFile::remove(logFile()); }

    void endings_data() {
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<int>("exitCode");
        // Columns are the errors raised, the probe's answer to each dialog, the dialogs expected
        // and the exit code expected; twelve errors give only ten dialogs.
        QTest::newRow("ticked on the 4th, do not send") << 4 << "tick-dont-send" << 4 << 1;
        QTest::newRow("ticked on the 4th, Escape") << 4 << "tick-escape" << 4 << 0;
        QTest::newRow("three errors, nothing to tick") << 3 << "tick-dont-send" << 3 << 0;
        QTest::newRow("ten errors within a minute") << 12 << "dont-send" << 10 << 1;
    }
    void endings() {
        QFETCH(int, errors);
        QFETCH(QString, action);
        QFETCH(int, dialogs);
        QFETCH(int, exitCode);
        const Run result = run({QStringLiteral("errors"), QString::number(errors), action});
        QCOMPARE(count(result.lines, QStringLiteral("dialog:")), dialogs);
        QCOMPARE(result.exitCode, exitCode);
        // The check box appears from the fourth error on.
        QStringList shown;
        for (const QString& line : result.lines)
            if (line.startsWith(QStringLiteral("dialog:")))
                shown << line.section(u' ', -1);
        // With four dialogs the first three lines must end in hidden and the fourth in shown, the
        // last word of each dialog line.
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(shown[i], QString(i >= 3 ? "shown" : "hidden"));
        // Every report was stored before the process ended.
        QFile log(logFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QCOMPARE(int(text.count("Błąd próbny")), dialogs);
    }

    // The abort path must print its raising line yet show no dialog or box, end with code 0 and
    // create no log file.
    void silentAbortShowsAndWritesNothing() {
        const Run result = run({QStringLiteral("abort")});
        QVERIFY(result.lines.contains(QStringLiteral("raising 1")));
        QCOMPARE(count(result.lines, QStringLiteral("dialog:")), 0);
        QCOMPARE(count(result.lines, QStringLiteral("box:")), 0);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!QFile::exists(logFile()));
    }
};

QTEST_GUILESS_MAIN(TestExceptionLogProcess)
#include "tst_exceptionlog_process.moc"
