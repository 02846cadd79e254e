// The desktop notification at the end of a long restore, as a notification
// service on the session bus receives it: a recording stand-in of the service
// on a bus of the test's own (dbus-run-session).
#include "Application.h"
#include "TForm1.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

using rozpakuj::TForm1;

namespace {

// Exports a recording notification service on the test's session bus and checks what the form
// sends when a restore ends. Each case decides, through the form's threshold and window
// activation, whether a notification is due. A marker restore that must notify then follows.
// Messages on one connection arrive in order, so once the marker is recorded, any notification
// from the case already sits in `received` before it. The click test sends the action signal for a
// received id and expects the form to become active. These constants are the bus name and object
// path registered in initTestCase.
constexpr const char* ServiceName = "org.freedesktop.Notifications";
constexpr const char* ServicePath = "/org/freedesktop/Notifications";

// One recorded Notify call; desktopEntry comes from the "desktop-entry" hint and stays empty when
// that hint is absent.
struct Notification {
    uint id = 0;
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QString desktopEntry;
};

// Exported with ExportAllSlots, so Notify becomes a bus method of the interface named in the class
// info; `received` keeps the calls in arrival order.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Notification> received;

public Q_SLOTS:
    // Every call is recorded as a new entry, even one asking to replace an earlier id. The
    // returned id is what a later action signal refers to.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        (void)replacesId;
        (void)expireTimeout;
        // Pre-increment makes the first id 1, the next 2, and so on for the service's lifetime;
        // init() clears the list but never resets the ids.
        received.append({++lastId_, appName, appIcon, summary, body, actions,
                         hints.value(QStringLiteral("desktop-entry")).toString()});
        return lastId_;
    }

private:
    uint lastId_ = 0;
};

} // namespace

class TestWindowNotification : public QObject {
    Q_OBJECT

    NotificationService service_;
    // Second top-level window that takes activation away from the form.
    QWidget elsewhere_;

    // Takes the activation from `form`, as another program's window would.
    bool turnAway(TForm1& form) {
        elsewhere_.show();
        elsewhere_.activateWindow();
        // True only when the other window really got activation and the form lost it, so a refused
        // switch fails the case instead of testing nothing.
        return QTest::qWaitForWindowActive(&elsewhere_) && !form.isActiveWindow();
    }

    // A restore that began, then ended with `outcome`.
    static void restore(TForm1& form, const QString& outcome) {
        // Disabling the button marks the start of a restore. With a threshold of 0 ms any duration
        // counts as long; with 3 600 000 ms none here does.
        form.setRestoreButtonEnabled(false);
        form.restoreEnded(outcome);
        form.setRestoreButtonEnabled(true);
    }

private Q_SLOTS:
    void initTestCase() {
        rozpakuj::Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus nothing could receive a notification, so the whole test is skipped.
        if (!bus.isConnected())
            QSKIP("no session bus: run under dbus-run-session (CTest's tst_window_notification)");
        // The object is exported before the name is claimed, so a call on the name finds Notify at
        // the path.
        QVERIFY(bus.registerObject(QLatin1String(ServicePath), &service_,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QLatin1String(ServiceName)));
        elsewhere_.resize(100, 100);
    }

    // Cleared for each row, so first() is that row's notification, or the marker when the row
    // sends none.
    void init() { service_.received.clear(); }

    // `body` empty: no notification.
    void notifiesOnlyWhenLongAndAway_data() {
        QTest::addColumn<int>("notifyAfterMs");
        QTest::addColumn<bool>("away");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("body");
        const QString done = QStringLiteral("Zakończono rozpakowywanie");
        QTest::newRow("long, window not active, done") << 0 << true << done << done;
        // Only the outcome's first line becomes the body, here the text before "\r\n\r\n".
        QTest::newRow("long, window not active, failed: the message's first line")
            << 0 << true
            << "Plik „/home/a/kopia.fbk” nie jest archiwum.\r\n\r\nWskaż plik archiwum."
            << "Plik „/home/a/kopia.fbk” nie jest archiwum.";
        QTest::newRow("long, window not active, failed: lines apart by \\r")
            << 0 << true << "Wystąpił błąd\rszczegóły"
            << "Wystąpił błąd";
        QTest::newRow("long, window active") << 0 << false << done << "";
        // A threshold of 3 600 000 ms, one hour, makes this restore short.
        QTest::newRow("short, window not active") << 3'600'000 << true << done << "";
    }
    void notifiesOnlyWhenLongAndAway() {
        QFETCH(int, notifyAfterMs);
        QFETCH(bool, away);
        QFETCH(QString, outcome);
        QFETCH(QString, body);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.setNotifyAfter(std::chrono::milliseconds(notifyAfterMs));
        if (away)
            QVERIFY(turnAway(form));
        restore(form, outcome);

        // One that must show, after it on the same connection: whatever the
        // case sent arrived before it.
        const QString marker = QStringLiteral("znacznik");
        // The marker needs a threshold of 0 and the form turned away again, whatever the case set.
        form.setNotifyAfter(std::chrono::milliseconds(0));
        QVERIFY(turnAway(form));
        restore(form, marker);
        QTRY_VERIFY(!service_.received.isEmpty() && service_.received.last().body == marker);

        const Notification& first = service_.received.first();
        // An empty expected body means the case sent nothing, so the marker is the only entry.
        QCOMPARE(first.body, body.isEmpty() ? marker : body);
        // The app name and the summary are both the title set in initTestCase.
        QCOMPARE(first.appName, QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QCOMPARE(first.summary, QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QCOMPARE(first.icon, QStringLiteral("rozpakuj"));
        QCOMPARE(first.desktopEntry, QStringLiteral("rozpakuj"));
        // "default" is the action key that the click test invokes.
        QCOMPARE(first.actions.value(0), QStringLiteral("default"));
    }

    void clickRaisesTheWindow() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.setNotifyAfter(std::chrono::milliseconds(0));
        QVERIFY(turnAway(form));
        restore(form, QStringLiteral("Zakończono rozpakowywanie"));
        QTRY_VERIFY(!service_.received.isEmpty());
        // The form is still inactive here, so activation afterwards can only come from the click.
        QVERIFY(!form.isActiveWindow());
        // Signal from the service's path and interface that carries the notification's id and
        // action key, as a notification server emits on a click.
        QDBusMessage clicked =
            QDBusMessage::createSignal(QLatin1String(ServicePath), QLatin1String(ServiceName),
                                       QStringLiteral("ActionInvoked"));
        clicked << service_.received.first().id << QStringLiteral("default");
        QVERIFY(QDBusConnection::sessionBus().send(clicked));
        QTRY_VERIFY(form.isActiveWindow());
    }
};

QTEST_MAIN(TestWindowNotification)
#include "tst_window_notification.moc"
