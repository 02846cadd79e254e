// The restore settings file: where it is looked for, the route it names and
// the login; the route applied to the service client; the embedded engine's
// lock folder.
#include "ClientLibrary.h"
#include "EFIBClientError.h"
#include "EmbeddedEngine.h"
#include "RestoreRoute.h"
#include "RestoreSettings.h"
#include "TRestoreService.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rozpakuj;

Q_DECLARE_METATYPE(rozpakuj::TRestoreService::Protocol)

class TestRestoreSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

private Q_SLOTS:
    void init() {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        qunsetenv(EmbeddedEngine::LockVariable);
    }

    void content_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("params");
        const QByteArray conf = "# login\nuser_name=SYSDBA\n\npassword=zpliku\n";
        QTest::newRow("login only: embedded") << conf << QByteArray() << QByteArray() << QString()
                                              << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("empty server: embedded")
            << QByteArray("server=\n") + conf << QByteArray() << QByteArray() << QString()
            << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("server named, not a login line")
            << QByteArray(" Server = localhost \n") + conf << QByteArray() << QByteArray()
            << QStringLiteral("localhost") << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("environment wins")
            << conf << QByteArray("ADMIN") << QByteArray("zsrodowiska") << QString()
            << QStringList{"user_name=ADMIN", "password=zsrodowiska"};
        QTest::newRow("password from the environment only")
            << conf << QByteArray() << QByteArray("zsrodowiska") << QString()
            << QStringList{"user_name=SYSDBA", "password=zsrodowiska"};
        QTest::newRow("prefixed names replaced too")
            << QByteArray("isc_spb_password=zpliku\r\nuser_name=SYSDBA\r\n") << QByteArray()
            << QByteArray("e") << QString() << QStringList{"user_name=SYSDBA", "password=e"};
        QTest::newRow("value kept whole")
            << QByteArray("password= a=b \n") << QByteArray() << QByteArray() << QString()
            << QStringList{"password= a=b "};
    }

    void content() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QString, server);
        QFETCH(QStringList, params);
        if (!user.isNull())
            qputenv("ISC_USER", user);
        if (!password.isNull())
            qputenv("ISC_PASSWORD", password);
        const QString path = writeFile(QStringLiteral("content.conf"), file);
        const RestoreSettings settings = RestoreSettings::read({path});
        QVERIFY(settings.readable);
        QCOMPARE(settings.file, path);
        QCOMPARE(settings.server, server);
        QCOMPARE(settings.params, params);
    }

    // The first file that exists is the settings file, readable or not.
    void whichFile() {
        const QString beside = dir_.filePath(QStringLiteral("beside.conf"));
        const QString installed =
            writeFile(QStringLiteral("installed.conf"), "server=db.example\npassword=p\n");

        RestoreSettings settings = RestoreSettings::read({beside, installed});
        QCOMPARE(settings.file, installed);
        QCOMPARE(settings.server, QStringLiteral("db.example"));

        writeFile(QStringLiteral("beside.conf"), "user_name=SYSDBA\n");
        settings = RestoreSettings::read({beside, installed});
        QCOMPARE(settings.file, beside);
        QCOMPARE(settings.server, QString());
        QVERIFY(QFile::remove(beside));

        // A name that exists but cannot be read as a file (as for a user
        // outside the file's group): the embedded engine, without a login,
        // and no falling through to the next candidate.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("beside.conf")));
        settings = RestoreSettings::read({beside, installed});
        QCOMPARE(settings.file, beside);
        QVERIFY(!settings.readable);
        QCOMPARE(settings.server, QString());
        QCOMPARE(settings.params, QStringList());
        QVERIFY(QDir(dir_.path()).rmdir(QStringLiteral("beside.conf")));

        const QString none = dir_.filePath(QStringLiteral("none.conf"));
        settings = RestoreSettings::read({beside, none});
        QCOMPARE(settings.file, none);
        QVERIFY(!settings.readable);
        QCOMPARE(settings.server, QString());
    }

    void unreadableFileStillTakesTheEnvironmentLogin() {
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", "x");
        const RestoreSettings settings = RestoreSettings::read({dir_.filePath("none.conf")});
        QCOMPARE(settings.params, (QStringList{"user_name=SYSDBA", "password=x"}));
    }

    void searchPathEndsAtTheInstalledFile() {
        const QStringList path = RestoreSettings::searchPath();
        QCOMPARE(path.size(), 2);
        QVERIFY(path.at(0).endsWith(QStringLiteral("/rozpakuj-restore.conf")));
        QCOMPARE(path.at(1), QStringLiteral("/etc/rozpakuj/restore.conf"));
    }

    void buildTreeFileNamesTheEmbeddedEngineAndALogin() {
        const RestoreSettings settings =
            RestoreSettings::read({QStringLiteral(ROZPAKUJ_TEST_SETTINGS_FILE)});
        QVERIFY(settings.readable);
        QCOMPARE(settings.server, QString());
        QCOMPARE(settings.params.size(), 2);
        QCOMPARE(settings.params.at(0), QStringLiteral("user_name=SYSDBA"));
        QVERIFY(settings.params.at(1).startsWith("password="));
    }

    void route_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<TRestoreService::Protocol>("protocol");
        QTest::addColumn<QByteArray>("serviceName");
        QTest::newRow("embedded") << QString() << TRestoreService::Protocol::Local
                                  << QByteArray("service_mgr");
        QTest::newRow("local server")
            << QStringLiteral("localhost") << TRestoreService::Protocol::Remote
            << QByteArray("localhost:service_mgr");
        QTest::newRow("server with a port")
            << QStringLiteral("db.example/3051") << TRestoreService::Protocol::Remote
            << QByteArray("db.example/3051:service_mgr");
    }

    void route() {
        QFETCH(QString, server);
        QFETCH(TRestoreService::Protocol, protocol);
        QFETCH(QByteArray, serviceName);
        TRestoreService service(
            std::make_unique<ClientLibrary>(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_OLD)));
        RestoreSettings settings;
        settings.server = server;
        settings.params = QStringList{"user_name=SYSDBA", "password=x"};
        RestoreRoute::apply(settings, service);
        QCOMPARE(service.protocol(), protocol);
        QCOMPARE(service.serviceName(), serviceName);
        QCOMPARE(service.params(), settings.params);
    }

    // A server route without a login fails before anything goes out, naming
    // the file and what it lacks.
    void serverLoginMissing_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("missing");
        QTest::newRow("no password")
            << QStringList{"user_name=SYSDBA"} << QStringLiteral("password");
        QTest::newRow("empty password")
            << QStringList{"user_name=SYSDBA", "password="} << QStringLiteral("password");
        QTest::newRow("nothing") << QStringList{} << QStringLiteral("user_name i password");
    }

    void serverLoginMissing() {
        QFETCH(QStringList, params);
        QFETCH(QString, missing);
        TRestoreService service(
            std::make_unique<ClientLibrary>(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_OLD)));
        RestoreSettings settings;
        settings.file = QStringLiteral("/etc/rozpakuj/restore.conf");
        settings.server = QStringLiteral("localhost");
        settings.params = params;
        RestoreRoute::apply(settings, service);
        try {
            service.setActive(true);
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.messageId(), ClientMessage::SettingsMissing);
            QCOMPARE(error.message(),
                     QStringLiteral("Brak danych logowania do serwera localhost: w pliku "
                                    "/etc/rozpakuj/restore.conf brakuje ustawienia ") +
                         missing);
        }
        QCOMPARE(service.attachCount(), 0);
    }

    void lockFolderOfTheUsersOwn() {
        const QString runtime = dir_.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        const std::optional<QString> folder = EmbeddedEngine::prepareLockFolder(runtime);
        QVERIFY(folder);
        QCOMPARE(*folder, runtime + QStringLiteral("/rozpakuj-firebird-lock"));
        QCOMPARE(qEnvironmentVariable(EmbeddedEngine::LockVariable), *folder);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(*folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));

        // A second start finds it in place.
        qunsetenv(EmbeddedEngine::LockVariable);
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), folder);
    }

    void lockFolderSetExplicitlyWins() {
        qputenv(EmbeddedEngine::LockVariable, "/somewhere/chosen");
        const QString runtime = dir_.filePath(QStringLiteral("runtime-explicit"));
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), QStringLiteral("/somewhere/chosen"));
        QVERIFY(!QFileInfo::exists(runtime));
    }

    void lockFolderNameTakenByALinkIsRefused() {
        const QString runtime = dir_.filePath(QStringLiteral("runtime-link"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::link(dir_.path(), runtime + QStringLiteral("/rozpakuj-firebird-lock")));
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), std::nullopt);
        QVERIFY(!qEnvironmentVariableIsSet(EmbeddedEngine::LockVariable));
    }
};

QTEST_GUILESS_MAIN(TestRestoreSettings)
#include "tst_restore_settings.moc"
