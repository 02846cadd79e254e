// The attachment kept between restores, when the server behind it goes away:
// against a second server of the test's own (own port, own folder), stopped
// and started inside the test, so the shared server is never disturbed.
#include "EFIBConnectionLostError.h"
#include "FirebirdFixture.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "TRestoreService.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::RecordingWindow;

namespace {

const QString Completed = QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]");

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A Firebird server of the test's own, run as the test's user, with a copy
// of the installed security database (its administrator login is the one the
// settings file holds).
class SecondServer {
public:
    SecondServer() {
        folder_.setAutoRemove(true);
        const QString base = folder_.path();
        QDir().mkpath(base + QStringLiteral("/lock"));
        for (const char* name : {"plugins.conf", "fbintl.conf", "firebird.msg", "databases.conf"}) {
            bool copied = false;
            for (const char* source :
                 {"/etc/firebird/3.0/", "/usr/lib/x86_64-linux-gnu/firebird/3.0/",
                  "/usr/share/firebird/3.0/"}) {
                if (QFile::copy(QLatin1String(source) + QLatin1String(name),
                                base + u'/' + QLatin1String(name))) {
                    copied = true;
                    break;
                }
            }
            if (!copied) {
                unavailable_ = QStringLiteral("no %1 to copy").arg(QLatin1String(name));
                return;
            }
        }
        if (!QFile::copy(QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb"),
                         base + QStringLiteral("/security3.fdb"))) {
            unavailable_ = QStringLiteral("cannot copy the security database (needs root)");
            return;
        }
        port_ = freePort();
        QFile conf(base + QStringLiteral("/firebird.conf"));
        if (!conf.open(QIODevice::WriteOnly)) {
            unavailable_ = QStringLiteral("cannot write firebird.conf");
            return;
        }
        conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                  "SecurityDatabase = %2/security3.fdb\nServerMode = Super\n")
                       .arg(port_)
                       .arg(base)
                       .toUtf8());
    }
    ~SecondServer() { stop(); }
    Q_DISABLE_COPY_MOVE(SecondServer)

    [[nodiscard]] const std::optional<QString>& unavailable() const { return unavailable_; }
    [[nodiscard]] QString name() const { return QStringLiteral("localhost/%1").arg(port_); }
    [[nodiscard]] qint64 pid() const { return process_ ? process_->processId() : 0; }

    bool start() {
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FIREBIRD"), folder_.path());
        environment.insert(QStringLiteral("FIREBIRD_LOCK"),
                           folder_.path() + QStringLiteral("/lock"));
        process_->setProcessEnvironment(environment);
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        process_->start(QStringLiteral("/usr/sbin/firebird"), {});
        if (!process_->waitForStarted())
            return false;
        for (int i = 0; i < 200; ++i) {
            if (listening(port_))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // As a crash or a power cut would: the server cannot say goodbye.
    void stop() {
        if (!process_)
            return;
        process_->kill();
        process_->waitForFinished();
        process_.reset();
    }

private:
    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/rozpakuj-server-XXXXXX")};
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    std::optional<QString> unavailable_;
};

} // namespace

class TestRestoreReconnect : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    std::unique_ptr<SecondServer> server_;
    int next_ = 0;

    QString freshTarget() { return fixture_->path(QStringLiteral("drugi-%1.fdb").arg(++next_)); }

    std::unique_ptr<TRestoreService> service() {
        auto service = std::make_unique<TRestoreService>();
        service->setProtocol(TRestoreService::Protocol::Remote);
        service->setServerName(server_->name());
        service->setParams(FirebirdFixture::params());
        return service;
    }

private Q_SLOTS:
    void initTestCase() {
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        server_ = std::make_unique<SecondServer>();
        if (server_->unavailable())
            QSKIP(qPrintable(*server_->unavailable()));
        QVERIFY(server_->start());
    }

    // Nothing went out when the start call failed on a connection the server
    // no longer has: attached again, the press restores.
    void startOnALostAttachmentIsSentAgain() {
        const auto restore = service();
        RecordingWindow first;
        first.archive = fixture_->archive();
        first.target = freshTarget();
        RestoreCommand::run(first, *restore);
        QVERIFY(first.calls.contains(Completed));

        server_->stop();
        QVERIFY(server_->start());

        RecordingWindow second;
        second.archive = fixture_->archive();
        second.target = freshTarget();
        RestoreCommand::run(second, *restore);
        QVERIFY2(second.calls.contains(Completed), qPrintable(second.calls.join(u'\n')));
        QCOMPARE(restore->attachCount(), 2);
        // The file belongs to the second server's user: read through it.
        QCOMPARE(fixture_->countRows(server_->name() + u':' + second.target),
                 std::optional<int>(FirebirdFixture::SourceRows));
    }

    // The connection breaks while the output is read: the restore may go on
    // on the server, so neither done nor a plain failure. The server is stopped
    // once the restore has made the database file; on a loaded machine a
    // restore this small can be over before the stop lands (it ends done, or
    // the check after it finds no server to attach to), so a late stop is
    // tried again.
    void connectionLostDuringTheRestoreIsSaidSo() {
        bool lost = false;
        for (int attempt = 1; attempt <= 5 && !lost; ++attempt) {
            const auto restore = service();
            restore->setActive(true);
            RecordingWindow window;
            // By path: the server may go on without us.
            window.archive = server_->name() + u':' + fixture_->archive();
            window.target = freshTarget();
            std::atomic<bool> done{false};
            const qint64 serverPid = server_->pid();
            std::thread stopper([&] {
                while (!done && !QFileInfo::exists(window.target))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!done)
                    ::kill(pid_t(serverPid), SIGKILL);
            });
            const auto stopWatching = [&] {
                done = true;
                stopper.join();
            };
            try {
                RestoreCommand::run(window, *restore);
                stopWatching();
                QVERIFY2(window.calls.contains(Completed), qPrintable(window.calls.join(u'\n')));
            } catch (const EFIBConnectionLostError& error) {
                stopWatching();
                lost = true;
                QCOMPARE(error.database(), window.target);
                QVERIFY2(error.message().contains(window.target), qPrintable(error.message()));
                QVERIFY(error.message().startsWith(QStringLiteral(
                    "Połączenie z serwerem zostało zerwane w trakcie rozpakowywania.")));
                QVERIFY(!restore->active());
            } catch (const EFIBInterBaseError& error) {
                stopWatching();
                // Late: only a new attachment (the check's) may find the server gone.
                QStringList codes;
                for (const qint64 code : error.statusCodes())
                    codes.append(QString::number(code));
                QVERIFY2(error.hasStatusCode(isc_net_connect_err),
                         qPrintable(error.className() + QStringLiteral(": ") + error.message() +
                                    QStringLiteral(" (codes ") + codes.join(u' ') + u')'));
            } catch (const EFIBError& error) {
                stopWatching();
                QFAIL(qPrintable(error.className() + QStringLiteral(": ") + error.message()));
            }
            QCOMPARE(window.calls.last(), QStringLiteral("button on"));
            server_->stop();
            QVERIFY(server_->start());
        }
        QVERIFY2(lost, "the server was never stopped while the restore ran");
    }

    void cleanupTestCase() { server_.reset(); }
};

QTEST_GUILESS_MAIN(TestRestoreReconnect)
#include "tst_restore_reconnect.moc"
