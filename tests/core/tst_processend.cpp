// Ending the process at once: by an exit code with the C library's buffers
// written and nothing else run, or as killed by a signal from wherever the
// signal handlers call it. Out of process: the probe ends, not the suite.
#include <QtTest>

#include <csignal>

class TestProcessEnd : public QObject {
    Q_OBJECT

    struct Ended {
        QProcess::ExitStatus status;
        int code;
        QByteArray output;
    };

    Ended runProbe(const QStringList& arguments) {
        QProcess probe;
        probe.setWorkingDirectory(folder_.path());
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(PROCESS_END_PROBE), arguments);
        if (!probe.waitForFinished(60000))
            probe.kill();
        return {probe.exitStatus(), probe.exitCode(), probe.readAllStandardOutput()};
    }

    QTemporaryDir folder_;

private Q_SLOTS:
    void endProcessWritesBuffersAndRunsNothingElse_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("zero") << 0;
        QTest::newRow("one, as a close") << 1;
        QTest::newRow("two, as a restart") << 2;
    }

    void endProcessWritesBuffersAndRunsNothingElse() {
        QFETCH(int, code);
        const Ended ended = runProbe({QStringLiteral("exit"), QString::number(code)});
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.code, code);
        // Written out though stdout is a pipe; no exit handler, no destructor.
        QCOMPARE(ended.output, QByteArray("buffered\n"));
    }

    void endByDefaultActionEndsAsKilled_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("way");
        const std::pair<int, const char*> kinds[] = {
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}};
        const char* ways[] = {"direct", "handler", "blocked", "ignored"};
        for (const auto& [number, name] : kinds) {
            for (const char* way : ways)
                QTest::addRow("%s, %s", name, way) << number << QString::fromLatin1(way);
        }
    }

    void endByDefaultActionEndsAsKilled() {
        QFETCH(int, number);
        QFETCH(QString, way);
        const Ended ended = runProbe({QStringLiteral("signal"), QString::number(number), way});
        QCOMPARE(ended.output, QByteArray());
        QCOMPARE(ended.status, QProcess::CrashExit);
        QCOMPARE(ended.code, number);
    }

    void signalThatDefaultIgnoresStillEnds() {
        const Ended ended = runProbe(
            {QStringLiteral("signal"), QString::number(SIGCHLD), QStringLiteral("direct")});
        QCOMPARE(ended.output, QByteArray());
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.code, 128 + SIGCHLD);
    }

    void cleanupTestCase() { QVERIFY(QDir(folder_.path()).isEmpty()); }
};

QTEST_GUILESS_MAIN(TestProcessEnd)
#include "tst_processend.moc"
