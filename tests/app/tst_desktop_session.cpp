// The real program started in an X session that announces no session bus, as
// a menu starts it (an empty environment but the display and the home
// folder): a start and an end leave no process behind. Qt asks for the
// session bus on its own, and the bus library would start one (dbus-launch,
// dbus-daemon) that outlives the program. On a server of its own (Xvfb).
#include "SkipForWant.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

// Processes whose environment names `display`: everything a run on that
// display started, and whatever those started in turn.
QList<qint64> processesOn(const QString& display) {
    const QByteArray entry = "DISPLAY=" + display.toLocal8Bit();
    QList<qint64> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(entry))
            found << pid;
    }
    return found;
}

QString commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLocal8Bit(file.readAll().replace('\0', ' '))
               : QString();
}

} // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString probe_;
    QProcess server_;
    QString display_;

    void endLeftovers() {
        if (display_.isEmpty())
            return;
        for (const qint64 pid : processesOn(display_))
            ::kill(pid_t(pid), SIGKILL);
    }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT("Xvfb is not installed (scripts/packages.txt lists it)");
        // Without it the bus library cannot start a bus, and the fault would not show.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT("dbus-launch is not installed (scripts/packages.txt lists it)");
        QVERIFY(dir_.isValid());
        probe_ = dir_.filePath(QStringLiteral("program_probe"));
        QVERIFY(QFile::copy(QStringLiteral(PROGRAM_PROBE), probe_));
        // The server picks a free display and says its number on standard output.
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("800x600x24")});
        QVERIFY(server_.waitForStarted());
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(20000))
            number += server_.readAllStandardOutput();
        QVERIFY2(!number.trimmed().isEmpty(), "Xvfb named no display");
        display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    }

    void cleanupTestCase() {
        endLeftovers();
        server_.terminate();
        server_.waitForFinished(10000);
    }

    void startAndEndLeaveNoProcess() {
        QProcessEnvironment menu;
        menu.insert(QStringLiteral("DISPLAY"), display_);
        menu.insert(QStringLiteral("HOME"), QDir::homePath());
        menu.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        // Qt's runtime folder for a session without one goes under the suite's own.
        menu.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
        QProcess program;
        program.setProcessEnvironment(menu);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(probe_, {QStringLiteral("window-system")});
        QVERIFY(program.waitForFinished(120000));
        const QByteArray output = program.readAllStandardOutput();
        QVERIFY2(output.contains("shown\n"), output.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QStringList left;
        for (const qint64 pid : processesOn(display_))
            left << commandLineOf(pid);
        endLeftovers();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"
