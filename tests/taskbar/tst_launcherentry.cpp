// The launcher-entry signals as a task manager on the session bus receives them.
#include "LauncherEntryProgress.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

using namespace rozpakuj;

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> received;
public Q_SLOTS:
    void update(const QDBusMessage& message) { received.append(message); }
};

} // namespace

class TestLauncherEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // CTest's tst_launcherentry_session gives it a bus of its own.
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("no session bus: run under dbus-run-session (CTest's tst_launcherentry_session)");
        }
    }

    void updatesAsTaskManagersExpectThem() {
        Receiver receiver;
        QVERIFY(QDBusConnection::sessionBus().connect(
            {}, {}, QLatin1String(LauncherEntryProgress::Interface),
            QLatin1String(LauncherEntryProgress::Signal), &receiver, SLOT(update(QDBusMessage))));
        {
            LauncherEntryProgress progress(QStringLiteral("rozpakuj"));
            // Back to back, as the end of a restore sends them: the last
            // must arrive last, or the bar stays up.
            progress.show(0.25);
            progress.show(1.0);
            progress.show(std::nullopt);
        }
        QTRY_COMPARE(receiver.received.size(), 3);
        const QList<std::optional<double>> expected{0.25, 1.0, std::nullopt};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QDBusMessage& message = receiver.received.at(i);
            QCOMPARE(message.path(), QStringLiteral("/com/canonical/unity/launcherentry/rozpakuj"));
            QCOMPARE(message.signature(), QStringLiteral("sa{sv}"));
            QCOMPARE(message.arguments().at(0).toString(),
                     QStringLiteral("application://rozpakuj.desktop"));
            const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().at(1));
            QCOMPARE(properties.value(QStringLiteral("progress-visible")).toBool(),
                     expected.at(i).has_value());
            if (expected.at(i)) {
                QCOMPARE(properties.value(QStringLiteral("progress")).metaType(),
                         QMetaType::fromType<double>());
                QCOMPARE(properties.value(QStringLiteral("progress")).toDouble(), *expected.at(i));
            }
        }
    }

    // A bus that takes the connection and then never answers (its daemon
    // stopped) must not hold up the thread that shows the figures: the window
    // would stop repainting for the wait on every figure. Waiting for the
    // bus's answer took at least its 250 ms time-out per figure, so eight
    // figures took two seconds at the least; not waiting takes next to none.
    void stuckBusHoldsNothingUp() {
        // Its socket in a folder of the test's: a daemon that does not end
        // cleanly leaves it behind.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--address=unix:dir=") + folder.path(),
                      QStringLiteral("--print-address=1")});
        QVERIFY(daemon.waitForStarted());
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        const auto ended = qScopeGuard([&daemon] {
            ::kill(pid_t(daemon.processId()), SIGCONT);
            daemon.terminate();
            daemon.waitForFinished();
        });
        {
            LauncherEntryProgress progress(QStringLiteral("rozpakuj"), address);
            progress.show(0.0); // connects while the bus still answers
            QVERIFY(::kill(pid_t(daemon.processId()), SIGSTOP) == 0);
            QElapsedTimer shown;
            shown.start();
            for (int figure = 1; figure <= 8; ++figure)
                progress.show(figure / 10.0);
            QVERIFY2(shown.elapsed() < 1000,
                     qPrintable(QStringLiteral("%1 ms for eight figures").arg(shown.elapsed())));
            ::kill(pid_t(daemon.processId()), SIGCONT);
        }
    }
};

QTEST_GUILESS_MAIN(TestLauncherEntry)
#include "tst_launcherentry.moc"
