// Which session bus the task bar progress may use: only one the session announces.
#include "SessionBus.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace rozpakuj;

class TestSessionBus : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_;
    QTemporaryDir noBus_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(runtime_.isValid() && noBus_.isValid());
        // A listening socket where the session keeps its bus.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime_.filePath(QStringLiteral("bus")));
        QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        // A plain file named "bus" is no bus.
        QFile plain(noBus_.filePath(QStringLiteral("bus")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }

    void address_data() {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("expected"); // empty: no bus
        const QString socketAddress =
            QStringLiteral("unix:path=") + runtime_.filePath(QStringLiteral("bus"));
        QTest::newRow("announced address")
            << "unix:path=/run/user/1000/bus" << runtime_.path() << "unix:path=/run/user/1000/bus";
        QTest::newRow("socket in the runtime folder") << "" << runtime_.path() << socketAddress;
        QTest::newRow("no runtime folder") << ""
                                           << ""
                                           << "";
        QTest::newRow("runtime folder without a bus") << "" << noBus_.path() << "";
        QTest::newRow("autolaunch never") << "autolaunch:" << runtime_.path() << "";
        QTest::newRow("autolaunch among others") << "unix:path=/nonexistent;autolaunch:"
                                                 << ""
                                                 << "";
    }

    void address() {
        QFETCH(QString, announced);
        QFETCH(QString, runtime);
        QFETCH(QString, expected);
        const std::optional<QString> found = SessionBus::address(announced, runtime);
        QCOMPARE(found.value_or(QString()), expected);
    }

    void runtimeFolderNamesAreEscaped() {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("ż b"));
        QVERIFY(QDir().mkpath(folder));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/bus"));
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        const std::optional<QString> found = SessionBus::address({}, folder);
        QVERIFY(found);
        QVERIFY2(found->endsWith(QLatin1String("/%c5%bc%20b/bus")), qPrintable(*found));
    }
};

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
