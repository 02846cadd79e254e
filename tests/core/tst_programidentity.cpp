// Where the program finds its helper executables (among the installed
// program's helpers, or beside it in a build tree), and which executable a
// process runs.
#include "core/ProgramIdentity.h"

#include <QtTest>

using rozpakuj::ProgramIdentity;

class TestProgramIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Going by the rows, only a program in a folder named usr/bin, even under another root, gets
    // its helper from ../libexec/rozpakuj/. Any other program gets it beside itself.
    void helperExecutable_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("helper");
        QTest::newRow("installed") << QStringLiteral("/usr/bin/rozpakuj")
                                   << QStringLiteral("/usr/libexec/rozpakuj/rozpakuj-crashhelper");
        QTest::newRow("package unpacked below another folder")
            << QStringLiteral("/tmp/x/tree/usr/bin/rozpakuj")
            << QStringLiteral("/tmp/x/tree/usr/libexec/rozpakuj/rozpakuj-crashhelper");
        QTest::newRow("build tree")
            << QStringLiteral("/home/ala/rozpakuj/build/rozpakuj")
            << QStringLiteral("/home/ala/rozpakuj/build/rozpakuj-crashhelper");
        // /opt/myusr/bin ends in the letters usr/bin but not in a folder named usr, and it keeps
        // its helper beside the program.
        QTest::newRow("a folder merely ending in the same letters")
            << QStringLiteral("/opt/myusr/bin/rozpakuj")
            << QStringLiteral("/opt/myusr/bin/rozpakuj-crashhelper");
        QTest::newRow("another prefix's bin")
            << QStringLiteral("/usr/local/bin/rozpakuj")
            << QStringLiteral("/usr/local/bin/rozpakuj-crashhelper");
    }

    void helperExecutable() {
        QFETCH(QString, program);
        QFETCH(QString, helper);
        QCOMPARE(ProgramIdentity::helperExecutable(QStringLiteral("rozpakuj-crashhelper"), program),
                 helper);
    }

    void executableOf_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("expected");
        // Canonical paths resolve symbolic links, so the comparison is made against the real file
        // that a process runs.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        const QString sleep =
            QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
        QTest::newRow("this process") << QStringLiteral("self") << self;
        QTest::newRow("a running child") << QStringLiteral("child") << sleep;
        QTest::newRow("a process that is gone") << QStringLiteral("gone") << QString();
        // No process has number 0, so executableOf must give an empty string there.
        QTest::newRow("no process has number 0") << QStringLiteral("0") << QString();
    }

    void executableOf() {
        QFETCH(QString, process);
        QFETCH(QString, expected);
        QProcess child;
        // For self, child and gone this parses to 0 and is then overwritten; only the 0 row keeps
        // it.
        qint64 pid = process.toLongLong();
        if (process == u"self") {
            pid = QCoreApplication::applicationPid();
            QCOMPARE(ProgramIdentity::executableFile(), expected);
        } else if (process != u"0") {
            // Started means executed: the child runs sleep by now.
            child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(child.waitForStarted());
            pid = child.processId();
            // Killing the child and waiting for it reaps it, so its number no longer names a
            // running process.
            if (process == u"gone") {
                child.kill();
                QVERIFY(child.waitForFinished()); // reaped: the number is free
            }
        }
        QCOMPARE(ProgramIdentity::executableOf(pid), expected);
        // Only the child row still has sleep running at this point.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestProgramIdentity)
#include "tst_programidentity.moc"
