// Which service manager a restore goes to and which login reaches it, seen
// through a stand-in client library that records every attach.
#include "ClientLibrary.h"
#include "EFIBClientError.h"
#include "EFIBConnectionLostError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "ServerHost.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QtTest>

using namespace rozpakuj;

namespace {

// A RestoreWindow for running RestoreCommand::run headless: the archive and target come from the
// two public fields, the button, label, repaint and progress hooks do nothing, and every message
// is kept in `boxes` so a test can compare the exact sequence afterwards.
class QuietWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    // Entries from messageBox read "caption|text" and entries from showMessage are the bare text,
    // so an entry with no '|' can only have come through showMessage.
    QStringList boxes;

    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool) override {}
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    // The flags are ignored and the answer is always mb::IdOk, so any question the command asks is
    // taken as confirmed and the run goes on.
    int messageBox(const QString& text, const QString& caption, unsigned) override {
        boxes.append(caption + QLatin1Char('|') + text);
        return mb::IdOk;
    }
    void showMessage(const QString& text) override { boxes.append(text); }
    void showProgress(std::optional<ProgressMeter::Figure>) override {}
};

// The attach block in the record is compared in hex, so a password is searched for in its hex
// form, as loginReachesOnlyItsServer does with hex(password.toUtf8()).
QByteArray hex(const QByteArray& text) {
    return text.toHex();
}

// `size` bytes that start as an archive of format 10 does: past the check of
// the first bytes, for the stand-in to take.
QByteArray archiveBytes(int size) {
    // After the seven leading bytes the rest is filled with 'k' up to `size`: for 5000, that is 7
    // + 4993 bytes. A size below 7 would not keep the leading bytes whole.
    QByteArray bytes("\x00\x02\x04\x0a\x00\x00\x00", 7);
    return bytes + QByteArray(size - bytes.size(), 'k');
}

} // namespace

// Runs RestoreCommand against the client library that ROZPAKUJ_RECORDING_CLIENT names, and checks
// which service manager is attached and with which password. It also checks how ServerHost::split
// reads a typed target and what ServerHost::isThisMachine counts as this machine.
class TestRestoreHosts : public QObject {
    Q_OBJECT

private:
    // Holds the record file, the shared archive and the per-row archives of streamCutByTheServer.
    // QTemporaryDir removes it when the test object goes.
    QTemporaryDir folder_;
    // The file where the library writes one line per attach: the service name, a space and the
    // attach block in hex.
    QString record_;
    QString archive_;

private Q_SLOTS:
    // Runs once before all tests. The two variables set here choose the client library and its
    // record file for every later run, and stay set until cleanupTestCase.
    void initTestCase() {
        QVERIFY(folder_.isValid());
        record_ = folder_.filePath(QStringLiteral("attaches.txt"));
        archive_ = folder_.filePath(QStringLiteral("archiwum.fbk"));
        QFile archive(archive_);
        QVERIFY(archive.open(QIODevice::WriteOnly));
        // A 5000-byte archive, shared by every test that does not write its own.
        archive.write(archiveBytes(5000));
        qputenv("ROZPAKUJ_CLIENT_LIBRARY", ROZPAKUJ_RECORDING_CLIENT);
        qputenv("ROZPAKUJ_FAKE_CLIENT_RECORD", QFile::encodeName(record_));
    }

    // Runs before each test function and before each data row. Removing the record makes a row see
    // only its own attaches. Clearing ISC_USER and ISC_PASSWORD means an environment login exists
    // only where a test sets one, including after the tests that set it without unsetting it.
    void init() {
        QFile::remove(record_);
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
    }

    void cleanupTestCase() {
        qunsetenv("ROZPAKUJ_CLIENT_LIBRARY");
        qunsetenv("ROZPAKUJ_FAKE_CLIENT_RECORD");
    }

    void loginReachesOnlyItsServer_data() {
        QTest::addColumn<QString>("server");      // server= of the settings; empty: embedded
        QTest::addColumn<QString>("target");      // as typed
        QTest::addColumn<bool>("environment");    // ISC_USER and ISC_PASSWORD set
        QTest::addColumn<QString>("serviceName"); // what is attached; empty: nothing
        QTest::addColumn<QString>("password");    // the password in the attach block

        // The target names a host other than the settings' server, and there is no environment
        // login. Nothing may be attached, so the run has to end in a client error.
        QTest::newRow("typed host, no environment login")
            << "db.example.org"
            << "inny.example.org:/srv/a.fdb" << false << ""
            << "";
        // The same target with ISC_USER and ISC_PASSWORD set: the typed host is attached with the
        // environment password and never with the settings' one.
        QTest::newRow("typed host, environment login")
            << "db.example.org"
            << "inny.example.org:/srv/a.fdb" << true << "inny.example.org:service_mgr"
            << "env-haslo";
        // Empty server= means the settings are for embedded use. A typed host still needs the
        // environment login.
        QTest::newRow("typed host while the settings name none")
            << ""
            << "localhost:/srv/a.fdb" << true << "localhost:service_mgr"
            << "env-haslo";
        // Host names match without regard to case, so the settings' login is used, and the attach
        // uses the settings' spelling "db.example.org".
        QTest::newRow("typed host is the settings' server")
            << "db.example.org"
            << "DB.example.org:/srv/a.fdb" << false << "db.example.org:service_mgr"
            << "plik-haslo";
        QTest::newRow("this machine by another name")
            << "localhost"
            << "127.0.0.1:/srv/a.fdb" << false << "localhost:service_mgr"
            << "plik-haslo";
        // An IPv6 address in brackets is a host, and the loopback one is
        // this machine: the settings' server when that is "localhost".
        QTest::newRow("IPv6 loopback is the settings' server")
            << "localhost"
            << "[::1]:/srv/a.fdb" << false << "localhost:service_mgr"
            << "plik-haslo";
        // A port written after a slash stays part of the name that is attached.
        QTest::newRow("IPv6 address with a port")
            << "db.example.org"
            << "[::1]/3050:/srv/a.fdb" << true << "[::1]/3050:service_mgr"
            << "env-haslo";
        // A port written after the closing bracket and a colon is attached in the slash form:
        // "[2001:db8::5]:3050" becomes "[2001:db8::5]/3050:service_mgr".
        QTest::newRow("IPv6 address with a port after a colon")
            << "db.example.org"
            << "[2001:db8::5]:3050:/srv/a.fdb" << true << "[2001:db8::5]/3050:service_mgr"
            << "env-haslo";
        // Another port may be another server: the settings' login stays home.
        QTest::newRow("host with a port")
            << "db.example.org"
            << "localhost/3051:/tmp/x.fdb" << true << "localhost/3051:service_mgr"
            << "env-haslo";
        // "localhost/3051" is not the settings' "localhost". Without an environment login nothing
        // is attached, even on this machine.
        QTest::newRow("this machine on another port, no environment login")
            << "localhost"
            << "localhost/3051:/tmp/x.fdb" << false << ""
            << "";
        // A target with no host goes to the settings' server with the settings' password, even
        // when an environment login is set.
        QTest::newRow("plain target goes to the settings' server")
            << "db.example.org"
            << "/srv/a.fdb" << true << "db.example.org:service_mgr"
            << "plik-haslo";
    }

    // Each row either ends in EFIBClientError with no attach made, or in EFIBInterBaseError after
    // exactly one attach. The record then shows the attached name and the password it carried.
    void loginReachesOnlyItsServer() {
        QFETCH(QString, server);
        QFETCH(QString, target);
        QFETCH(bool, environment);
        QFETCH(QString, serviceName);
        QFETCH(QString, password);
        // Only rows that ask for it get the environment login; init clears it again before the
        // next row.
        if (environment) {
            qputenv("ISC_USER", "ENVUSER");
            qputenv("ISC_PASSWORD", "env-haslo");
        }
        // As the settings file sets it up: its login, read with the
        // environment's over it (RestoreSettings).
        TRestoreService configured;
        // An empty server selects the Local protocol, and a named one Remote.
        const bool embedded = server.isEmpty();
        configured.setProtocol(embedded ? TRestoreService::Protocol::Local
                                        : TRestoreService::Protocol::Remote);
        configured.setServerName(server);
        configured.setParams(
            {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=plik-haslo")});
        // Names where the login came from. The file itself is never written by this test.
        configured.setParamsSource(folder_.filePath(QStringLiteral("restore.conf")));

        QuietWindow window;
        window.archive = archive_;
        window.target = target;
        // The run never returns normally here. The catch that fires tells whether a login could be
        // chosen for the target's host.
        try {
            RestoreCommand::run(window, configured);
            QFAIL("the stand-in refuses every attach");
        } catch (const EFIBClientError& error) {
            // A client error is acceptable only in rows that expect no attach; on failure its
            // message is printed.
            QVERIFY2(serviceName.isEmpty(), qPrintable(error.message()));
            QCOMPARE(error.messageId(), ClientMessage::NoLoginForHost);
            // The refusal points the user to ISC_PASSWORD and must not carry the settings'
            // password text.
            QVERIFY(error.message().contains(QLatin1String("ISC_PASSWORD")));
            QVERIFY(!error.message().contains(QLatin1String("plik-haslo")));
            // Nothing reached a server: no file of the restore can be there.
            QVERIFY2(!error.message().contains(QStringLiteral("zdążył")),
                     qPrintable(error.message()));
        } catch (const EFIBInterBaseError&) {
            QVERIFY(!serviceName.isEmpty());
        }

        QFile file(record_);
        // A record that was never created reads as empty, which is what rows with no attach
        // expect.
        const QByteArray recorded = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (serviceName.isEmpty()) {
            QCOMPARE(recorded, QByteArray());
            return;
        }
        // Exactly one attach line, split at a single space into the service name and the hex
        // attach block.
        const QList<QByteArray> lines = recorded.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QList<QByteArray> fields = lines.constFirst().split(' ');
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0), serviceName.toUtf8());
        const QByteArray& block = fields.at(1);
        // The expected password appears hex-encoded in the block; on failure the block is printed.
        QVERIFY2(block.contains(hex(password.toUtf8())), block.constData());
        // The settings file's password never travels to another server.
        if (password != QLatin1String("plik-haslo"))
            QVERIFY(!block.contains(hex("plik-haslo")));
    }

    // Another server judges whether the target exists; its refusal reads as
    // the check on this machine would, naming the server.
    void anotherServersRefusalOfAnExistingTarget() {
        // An environment login lets the typed host, which differs from the empty settings, be
        // attached at all. "exists" makes the library answer that the target file is already
        // there.
        qputenv("ISC_USER", "ENVUSER");
        qputenv("ISC_PASSWORD", "env-haslo");
        qputenv("ROZPAKUJ_FAKE_CLIENT_ANSWER", "exists");
        // The guard unsets the answer on every exit, including the early return of a failed
        // QCOMPARE, so later tests get the library's plain behaviour.
        const auto plain = qScopeGuard([] { qunsetenv("ROZPAKUJ_FAKE_CLIENT_ANSWER"); });
        // Default settings with no server: the host comes only from the typed target.
        TRestoreService configured;
        QuietWindow window;
        window.archive = archive_;
        window.target = QStringLiteral("db.example.org:/srv/a.fdb");
        // No exception here: the refusal is reported through messageBox and the run returns.
        RestoreCommand::run(window, configured);
        // One box, caption "Operacja niedostępna", whose text gives the message, then "\r\r", then
        // the target as typed, host included.
        QCOMPARE(window.boxes,
                 QStringList{QStringLiteral("Operacja niedostępna|Plik o tej nazwie już "
                                            "istnieje\r\rdb.example.org:/srv/a.fdb")});
    }

    // A failure on a server whose files this machine cannot see: what the
    // restore may have left there is named with a hedge.
    void anotherServersLeftoverIsNamedWithAHedge() {
        qputenv("ISC_USER", "ENVUSER");
        qputenv("ISC_PASSWORD", "env-haslo");
        // "fails" makes the library refuse the start of the restore on the typed server.
        qputenv("ROZPAKUJ_FAKE_CLIENT_ANSWER", "fails");
        const auto plain = qScopeGuard([] { qunsetenv("ROZPAKUJ_FAKE_CLIENT_ANSWER"); });
        TRestoreService configured;
        QuietWindow window;
        window.archive = archive_;
        window.target = QStringLiteral("db.example.org:/srv/a.fdb");
        try {
            RestoreCommand::run(window, configured);
            QFAIL("a refused start passed as a restore");
        } catch (const EFIBInterBaseError& error) {
            // The message hedges about a database file that may be left on the server, and gives
            // the full path with its host.
            QVERIFY2(error.message().contains(
                         QStringLiteral("Jeśli serwer zdążył utworzyć plik bazy, pozostaje on pod "
                                        "ścieżką \"db.example.org:/srv/a.fdb\"")),
                     qPrintable(error.message()));
        }
    }

    // The connection to the server breaks while the archive is streamed.
    // Part way (server stopped, disk full): a failure that names the partial
    // database on that server and how much went out. After the last byte:
    // the server may still finish, so the restore is said to be of unknown
    // outcome, as on the route by path.
    void streamCutByTheServer_data() {
        // The library takes 1000 bytes before cutting the stream, so the archive size decides
        // whether the cut falls inside the archive or after it.
        QTest::addColumn<int>("size"); // of the archive; the stand-in takes 1000 bytes
        QTest::addColumn<QString>("outcome");
        // 5000 > 1000: the cut falls part way, so EFIBRestoreIncompleteError is expected,
        // reporting "po 1000 z 5000 bajtów".
        QTest::newRow("part way") << 5000 << "incomplete";
        // With 1000 bytes the whole archive has gone out before the cut, so the outcome is
        // EFIBConnectionLostError.
        QTest::newRow("after the last byte") << 1000 << "connection lost";
    }

    void streamCutByTheServer() {
        QFETCH(int, size);
        QFETCH(QString, outcome);
        qputenv("ISC_USER", "ENVUSER");
        qputenv("ISC_PASSWORD", "env-haslo");
        qputenv("ROZPAKUJ_FAKE_CLIENT_ANSWER", "cut");
        const auto plain = qScopeGuard([] { qunsetenv("ROZPAKUJ_FAKE_CLIENT_ANSWER"); });
        // Each row writes its own archive, such as kopia-5000.fbk, so that its size matches the
        // row.
        const QString archive = folder_.filePath(QStringLiteral("kopia-%1.fbk").arg(size));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archiveBytes(size));
        file.close();
        TRestoreService configured;
        QuietWindow window;
        window.archive = archive;
        window.target = QStringLiteral("db.example.org:/srv/a.fdb");
        try {
            RestoreCommand::run(window, configured);
            QFAIL("a cut stream passed as a restore");
        } catch (const EFIBConnectionLostError& error) {
            QVERIFY2(outcome == QLatin1String("connection lost"), qPrintable(error.message()));
            // The connection-lost error gives the database path without its host, "/srv/a.fdb".
            QCOMPARE(error.database(), QStringLiteral("/srv/a.fdb"));
        } catch (const EFIBRestoreIncompleteError& error) {
            QVERIFY2(outcome == QLatin1String("incomplete"), qPrintable(error.message()));
            // The incomplete-restore error gives the database with its host, and its message names
            // the archive path and the byte count.
            QCOMPARE(error.database(), QStringLiteral("db.example.org:/srv/a.fdb"));
            QVERIFY2(error.message().contains(archive), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("po 1000 z 5000 bajtów")),
                     qPrintable(error.message()));
        }
        // In both outcomes the single entry has no '|', so it came through showMessage and not
        // messageBox.
        QCOMPARE(window.boxes,
                 QStringList{QStringLiteral("Wystąpił błąd podczas próby archiwizacji")});
    }

    // An empty host means ServerHost::split returns no value: the text is not a name on a server.
    void serverPaths_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("host"); // empty: not a name on a server
        QTest::addColumn<QString>("path");
        QTest::newRow("host") << "db:/a.fdb"
                              << "db"
                              << "/a.fdb";
        // Only the colon that ends the host splits the text; later colons belong to the path.
        QTest::newRow("colon in the path") << "db:/a:b.fdb"
                                           << "db"
                                           << "/a:b.fdb";
        QTest::newRow("host with a port") << "localhost/3051:/tmp/x.fdb"
                                          << "localhost/3051"
                                          << "/tmp/x.fdb";
        QTest::newRow("IPv6") << "[::1]:/path/db.fdb"
                              << "[::1]"
                              << "/path/db.fdb";
        QTest::newRow("IPv6 with a port") << "[::1]/3050:/a.fdb"
                                          << "[::1]/3050"
                                          << "/a.fdb";
        // A port after "]:" is returned in the slash form, "[::1]/3050".
        QTest::newRow("IPv6, port after a colon") << "[::1]:3050:/a.fdb"
                                                  << "[::1]/3050"
                                                  << "/a.fdb";
        // After "[::1]:" the digits are taken as the path, because no further colon follows them
        // to end a port.
        QTest::newRow("IPv6, a relative path of digits") << "[::1]:3050"
                                                         << "[::1]"
                                                         << "3050";
        // A drive letter is split like a one-letter host; split itself does not set drive forms
        // apart.
        QTest::newRow("drive") << "C:\\a.fdb"
                               << "C"
                               << "\\a.fdb";
        // A slash before the colon ends a host only when what follows it is a port. The next two
        // rows show that a port containing a letter, or an empty one, is refused as well.
        QTest::newRow("slash before the colon") << "dane/a:b.fdb"
                                                << ""
                                                << "";
        QTest::newRow("port with a letter") << "dane/3a:b.fdb"
                                            << ""
                                            << "";
        QTest::newRow("empty port") << "dane/:b.fdb"
                                    << ""
                                    << "";
        QTest::newRow("absolute") << "/tmp/a:b.fdb"
                                  << ""
                                  << "";
        // Brackets must be closed, hold something, and be followed by ':' or a slash-port before
        // the colon.
        QTest::newRow("unclosed bracket") << "[::1:/a.fdb"
                                          << ""
                                          << "";
        QTest::newRow("empty brackets") << "[]:/a.fdb"
                                        << ""
                                        << "";
        QTest::newRow("brackets without a colon") << "[::1]/a.fdb"
                                                  << ""
                                                  << "";
    }

    void serverPaths() {
        QFETCH(QString, typed);
        QFETCH(QString, host);
        QFETCH(QString, path);
        // The result has a value exactly when the row's host column is not empty.
        const std::optional<ServerHost::ServerPath> split = ServerHost::split(typed);
        QCOMPARE(split.has_value(), !host.isEmpty());
        if (split) {
            QCOMPARE(split->host, host);
            QCOMPARE(split->path, path);
        }
    }

    void thisMachine_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("upper case") << "LocalHost" << true;
        QTest::newRow("IPv4 loopback") << "127.0.0.1" << true;
        QTest::newRow("IPv6 loopback") << "::1" << true;
        QTest::newRow("IPv6 in brackets") << "[::1]" << true;
        // A port written after a slash does not change which machine the host names.
        QTest::newRow("with a port") << "localhost/3051" << true;
        QTest::newRow("IPv6 in brackets with a port") << "[::1]/3050" << true;
        // The machine's own host name, as QSysInfo reports it, counts as this machine.
        QTest::newRow("own host name") << QSysInfo::machineHostName() << true;
        QTest::newRow("another host") << "db.example.org" << false;
        QTest::newRow("another loopback address") << "127.0.0.2" << false;
        QTest::newRow("empty") << "" << false;
    }

    void thisMachine() {
        QFETCH(QString, host);
        QFETCH(bool, local);
        QCOMPARE(ServerHost::isThisMachine(host), local);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestRestoreHosts)
#include "tst_restore_hosts.moc"
