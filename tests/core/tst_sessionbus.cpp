// Which session bus the task bar progress may use: only one the session
// announces; and the bus library kept from starting one where none is.
#include "core/SessionBus.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rozpakuj;

class TestSessionBus : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    // Holds a plain file named bus and no socket, so the folder exists but offers no bus.
    QTemporaryDir noBus_;

private Q_SLOTS:
    // Both folders live for the whole test run, and the data rows use their paths.
    void initTestCase() {
        QVERIFY(runtime_.isValid() && noBus_.isValid());
        // A listening socket where the session keeps its bus.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // The address is zero-filled and the path must be shorter than sun_path. The copy, which
        // leaves out the terminating zero, is then still terminated.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime_.filePath(QStringLiteral("bus")));
        QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // bind creates the socket file. Closing the descriptor leaves that file in place, and it
        // is still a socket.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        // A plain file named "bus" is no bus.
        QFile plain(noBus_.filePath(QStringLiteral("bus")));
        // Opening for writing creates the empty file, which is closed when plain goes out of
        // scope.
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    void address_data() {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("expected"); // empty: no bus
        const QString socketAddress =
            QStringLiteral("unix:path=") + runtime_.filePath(QStringLiteral("bus"));
        // An announced plain address is returned as it stands, without checking that it exists.
        QTest::newRow("announced address")
            << "unix:path=/run/user/1000/bus" << runtime_.path() << "unix:path=/run/user/1000/bus";
        // With nothing announced, a socket named bus in the runtime folder gives a unix:path
        // address to it.
        QTest::newRow("socket in the runtime folder") << "" << runtime_.path() << socketAddress;
        QTest::newRow("no runtime folder") << ""
                                           << ""
                                           << "";
        QTest::newRow("runtime folder without a bus") << "" << noBus_.path() << "";
        // An address that asks to autolaunch is refused, whether alone or listed after another
        // address. It is refused even when a runtime socket exists.
        QTest::newRow("autolaunch never") << "autolaunch:" << runtime_.path() << "";
        QTest::newRow("autolaunch among others") << "unix:path=/nonexistent;autolaunch:"
                                                 << ""
                                                 << "";
        // disabled: yields no bus, and there is no fallback to the runtime socket.
        QTest::newRow("kept from starting one") << "disabled:" << runtime_.path() << "";
    }

    void address() {
        QFETCH(QString, announced);
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        // No bus comes back as an empty optional, which is compared as an empty string.
        const std::optional<QString> found = SessionBus::address(announced, runtime);
        QCOMPARE(found.value_or(QString()), expected);
    }

    // Only where no bus is announced does the bus library get an address that
    // cannot start one; an announced bus stays as it is.
    void keepFromStarting_data() {
        // A null array means unset, and an empty one means set to the empty string; the first two
        // rows tell these apart.
        QTest::addColumn<QByteArray>("announced"); // null: unset
        QTest::addColumn<bool>("runtimeBus");
        QTest::addColumn<QByteArray>("expected"); // null: unset
        QTest::newRow("nothing announced") << QByteArray() << false << QByteArray("disabled:");
        QTest::newRow("empty") << QByteArray("") << false << QByteArray("disabled:");
        QTest::newRow("autolaunch asked for")
            << QByteArray("autolaunch:") << false << QByteArray("disabled:");
        // A runtime socket exists, so the variable is left unset and the library can find that
        // socket itself.
        QTest::newRow("socket in the runtime folder") << QByteArray() << true << QByteArray();
        QTest::newRow("announced address") << QByteArray("unix:path=/run/user/1000/bus") << false
                                           << QByteArray("unix:path=/run/user/1000/bus");
        // An address that is already disabled: stays disabled:.
        QTest::newRow("kept already (a helper of ours)")
            << QByteArray("disabled:") << false << QByteArray("disabled:");
    }
    void keepFromStarting() {
        QFETCH(QByteArray, announced);
        QFETCH(bool, runtimeBus);
        QFETCH(QByteArray, expected);
        // Both variables are saved and put back before any QCOMPARE. A failing compare returns
        // from the function, and without this later rows would see the changed environment.
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        if (announced.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", announced);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeBus ? runtime_.path() : noBus_.path()));
        SessionBus::keepFromStarting();
        const QByteArray result = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const bool set = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        // The put is followed by an unset when the variable was unset before, so an originally
        // unset variable ends up unset.
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
        if (savedAddress.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        // Whether the variable is set must match whether expected is null; values are compared
        // only when it is set.
        QCOMPARE(set, !expected.isNull());
        if (set)
            QCOMPARE(result, expected);
    }

    // Programs started for the user see the session as it was.
    void sessionEnvironment_data() {
        QTest::addColumn<QString>("ours"); // empty: unset
        QTest::addColumn<QString>("theirs");
        // disabled: is taken out, so a started program is left with no address. Every other value,
        // autolaunch: included, is passed on as it is.
        QTest::newRow("kept from starting one") << "disabled:"
                                                << "";
        QTest::newRow("announced address") << "unix:path=/run/user/1000/bus"
                                           << "unix:path=/run/user/1000/bus";
        QTest::newRow("autolaunch asked for") << "autolaunch:"
                                              << "autolaunch:";
        QTest::newRow("unset") << ""
                               << "";
    }
    void sessionEnvironment() {
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        const QString name = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
        // Built from nothing rather than the system environment, so only these variables are
        // present. DISPLAY shows that unrelated variables come through.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1"));
        if (!ours.isEmpty())
            environment.insert(name, ours);
        const QProcessEnvironment result = SessionBus::sessionEnvironment(environment);
        QCOMPARE(result.contains(name), !theirs.isEmpty());
        QCOMPARE(result.value(name), theirs);
        QCOMPARE(result.value(QStringLiteral("DISPLAY")), QStringLiteral(":1"));
    }

    void runtimeFolderNamesAreEscaped() {
        QTemporaryDir parent;
        // The folder name holds a non-ASCII letter and a space, which both need escaping in a bus
        // address.
        const QString folder = parent.filePath(QStringLiteral("ż b"));
        QVERIFY(QDir().mkpath(folder));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/bus"));
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        // With nothing announced, the address is made from the socket in this folder.
        const std::optional<QString> found = SessionBus::address({}, folder);
        QVERIFY(found);
        // Each byte of the name that is not a plain character appears as % and two lowercase hex
        // digits, including both bytes of the letter's UTF-8 encoding.
        QVERIFY2(found->endsWith(QLatin1String("/%c5%bc%20b/bus")), qPrintable(*found));
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
