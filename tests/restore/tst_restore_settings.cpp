// The restore settings file: where it is looked for, whether it is trusted,
// the route it names and the login; the route applied to the service client;
// the embedded engine's lock folder.
#include "ClientLibrary.h"
#include "EFIBClientError.h"
#include "EmbeddedEngine.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "RestoreRoute.h"
#include "RestoreSettings.h"
#include "SkipForWant.h"
#include "TRestoreService.h"

#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj;

// Registers Protocol with the meta-type system so route_data can use it as a column and route can
// read it with QFETCH.
Q_DECLARE_METATYPE(rozpakuj::TRestoreService::Protocol)

class TestRestoreSettings : public QObject {
    Q_OBJECT

private:
    // Temporary folder holding every file these cases write. initTestCase opens it so other users
    // can traverse it.
    QTemporaryDir dir_;

    // Creates or truncates the file. Any failure to open it aborts the whole run through qFatal.
    // The file is closed when `file` goes out of scope, so its content is on disk before anyone
    // reads it.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return path;
    }

    // "user:group mode", as ls shows them.
    static void setOwnerAndMode(const QString& path, const QString& spec) {
        // For example, "root:daemon 0640" gives user "root", group "daemon" and mode 0640, read in
        // base 8. A four-digit spec such as "1777" carries the sticky bit.
        const QStringList parts = spec.split(u' ');
        const QString user = parts.at(0).section(u':', 0, 0);
        const QString group = parts.at(0).section(u':', 1, 1);
        const passwd* account = ::getpwnam(user.toLatin1().constData());
        const struct group* entry = ::getgrnam(group.toLatin1().constData());
        if (!account || !entry)
            qFatal("no user or group %s", qPrintable(parts.at(0)));
        const QByteArray name = QFile::encodeName(path);
        // lchown changes a symbolic link itself, not its target. Unknown names or a failed call
        // abort the run, and changing the owner needs root, which trust ensures before calling
        // this.
        if (::lchown(name.constData(), account->pw_uid, entry->gr_gid) != 0 ||
            ::chmod(name.constData(), mode_t(parts.at(1).toUInt(nullptr, 8))) != 0)
            qFatal("cannot set %s on %s", qPrintable(spec), qPrintable(path));
    }

    // What the settings probe says of `candidates`, run as `user`.
    static QString probe(const QString& user, const QStringList& candidates) {
        // The probe's error output is forwarded to this process. Only its standard output is
        // compared.
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = QStringLiteral(ROZPAKUJ_SETTINGS_PROBE);
        if (user == QLatin1String("root")) {
            process.start(program, candidates);
        } else {
            const passwd* account = ::getpwnam(user.toLatin1().constData());
            if (!account)
                qFatal("no user %s", qPrintable(user));
            // setpriv runs the probe with that user's real user and group IDs and no supplementary
            // groups. A group-read file is then readable only through the user's own primary
            // group.
            process.start(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=%1").arg(account->pw_uid),
                                      QStringLiteral("--regid=%1").arg(account->pw_gid),
                                      QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                      program} +
                              candidates);
        }
        // A probe that runs past 30 seconds or exits nonzero yields "probe failed", which matches
        // no expected text.
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QStringLiteral("probe failed");
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The other user of the trust cases walks through it.
        QCOMPARE(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    }

    // Runs before every case, so variables set by one case never reach the next.
    void init() {
        qunsetenv("ISC_USER");
        qunsetenv("ISC_PASSWORD");
        qunsetenv(EmbeddedEngine::LockVariable);
    }

    void content_data() {
        // "user" and "password" are the environment values; a null QByteArray leaves the variable
        // unset. "server" and "params" are what read must produce.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("params");
        // The comment line and blank line in this content must be ignored.
        const QByteArray conf = "# login\nuser_name=SYSDBA\n\npassword=zpliku\n";
        QTest::newRow("login only: embedded") << conf << QByteArray() << QByteArray() << QString()
                                              << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("empty server: embedded")
            << QByteArray("server=\n") + conf << QByteArray() << QByteArray() << QString()
            << QStringList{"user_name=SYSDBA", "password=zpliku"};
        // The key is matched despite surrounding spaces and a capital letter. The value is trimmed
        // to "localhost", and the line does not appear in params.
        QTest::newRow("server named, not a login line")
            << QByteArray(" Server = localhost \n") + conf << QByteArray() << QByteArray()
            << QStringLiteral("localhost") << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("environment wins")
            << conf << QByteArray("ADMIN") << QByteArray("zsrodowiska") << QString()
            << QStringList{"user_name=ADMIN", "password=zsrodowiska"};
        QTest::newRow("password from the environment only")
            << conf << QByteArray() << QByteArray("zsrodowiska") << QString()
            << QStringList{"user_name=SYSDBA", "password=zsrodowiska"};
        // With CRLF line ends, the "isc_spb_password" line is replaced by the environment's
        // password. The result lists user_name before password, not in the file's order.
        QTest::newRow("prefixed names replaced too")
            << QByteArray("isc_spb_password=zpliku\r\nuser_name=SYSDBA\r\n") << QByteArray()
            << QByteArray("e") << QString() << QStringList{"user_name=SYSDBA", "password=e"};
        // Only the key is split off: the value keeps its spaces and its own '='.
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
        // isNull separates "leave the variable unset" from a value, so an empty but set value
        // would still be exported.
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

        // A name that exists but cannot be used as the file: refused, with
        // no route or login of its, and no falling through to the next one.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("beside.conf")));
        settings = RestoreSettings::read({beside, installed});
        QCOMPARE(settings.file, beside);
        QVERIFY(!settings.readable);
        QVERIFY(settings.refusal);
        QCOMPARE(settings.server, QString());
        QCOMPARE(settings.params, QStringList());
        QVERIFY(QDir(dir_.path()).rmdir(QStringLiteral("beside.conf")));

        // No file at all: the embedded engine, nothing refused.
        const QString none = dir_.filePath(QStringLiteral("none.conf"));
        // When no candidate exists, the result names the last one. It is unreadable, but no
        // refusal is set.
        settings = RestoreSettings::read({beside, none});
        QCOMPARE(settings.file, none);
        QVERIFY(!settings.readable);
        QCOMPARE(settings.refusal, std::nullopt);
        QCOMPARE(settings.server, QString());
    }

    // A settings file counts only when no one but root and the user running
    // the program could have written it, folders included; one this user may
    // not read is said to be so. Either way nothing falls back to another
    // engine. "%d" in the expected text stands for the case's folder.
    void trust_data() {
        // "folder" and "file" are owner-and-mode specs for setOwnerAndMode. "file" may instead be
        // "link" or "folder". An expected value starting with "read " is the probe's whole output;
        // anything else is a fragment of a refusal.
        QTest::addColumn<QString>("runAs");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        const QString read = QStringLiteral("read db.example");
        // Plain folder spec shared by most rows; the folder rows change only the folder's owner or
        // mode.
        const QString folder = QStringLiteral("root:root 0755");
        QTest::newRow("root's 0644") << "root" << folder << "root:root 0644" << read;
        QTest::newRow("root's 0640, group read") << "root" << folder << "root:daemon 0640" << read;
        QTest::newRow("root's 0600") << "root" << folder << "root:root 0600" << read;
        QTest::newRow("group-writable 0664")
            << "root" << folder << "root:daemon 0664"
            << "Plik ustawień programu nie jest używany, bo mógł go zmienić inny użytkownik: "
               "plik może zapisywać grupa „daemon”. Nic nie zostanie rozpakowane, dopóki "
               "administrator tego nie poprawi: plik i foldery, w których leży, mają należeć do "
               "roota i nikt inny nie może mieć prawa ich zapisu.";
        QTest::newRow("world-writable 0666") << "root" << folder << "root:root 0666"
                                             << "plik może zapisywać każdy";
        QTest::newRow("another user's") << "root" << folder << "nobody:nogroup 0644"
                                        << "plik należy do użytkownika nobody";
        QTest::newRow("a link to root's file") << "root" << folder << "link"
                                               << "plik jest dowiązaniem symbolicznym";
        QTest::newRow("a folder in its place") << "root" << folder << "folder"
                                               << "to nie jest zwykły plik";
        QTest::newRow("in a world-writable folder") << "root"
                                                    << "root:root 0777"
                                                    << "root:root 0644"
                                                    << "w folderze „%d” może zapisywać każdy";
        QTest::newRow("in a group-writable folder")
            << "root"
            << "root:daemon 0775"
            << "root:root 0644"
            << "w folderze „%d” może zapisywać grupa „daemon”";
        // The sticky bit makes a world-writable folder acceptable, so this row reads the file
        // normally.
        QTest::newRow("in a sticky world-writable folder") << "root"
                                                           << "root:root 1777"
                                                           << "root:root 0644" << read;
        QTest::newRow("in another user's folder") << "root"
                                                  << "nobody:nogroup 0755"
                                                  << "root:root 0644"
                                                  << "folder „%d” należy do użytkownika nobody";

        QTest::newRow("as a user: own file 0600")
            << "nobody" << folder << "nobody:nogroup 0600" << read;
        QTest::newRow("as a user: own folder") << "nobody"
                                               << "nobody:nogroup 0700"
                                               << "nobody:nogroup 0600" << read;
        QTest::newRow("as a user: root's 0644") << "nobody" << folder << "root:root 0644" << read;
        QTest::newRow("as a user: a third user's")
            << "nobody" << folder << "daemon:daemon 0644"
            << "plik należy do użytkownika daemon. Nic nie zostanie rozpakowane, dopóki "
               "administrator tego nie poprawi: plik i foldery, w których leży, mają należeć do "
               "roota albo do użytkownika nobody i nikt";
        QTest::newRow("as a user: own file, group-writable")
            << "nobody" << folder << "nobody:nogroup 0664"
            << "plik może zapisywać grupa „nogroup”";
        // nobody is not in daemon's group, and setpriv clears supplementary groups, so the file is
        // unreadable. The message lists who may read it and the command that adds the user to the
        // group.
        QTest::newRow("as a user outside the group: unreadable")
            << "nobody" << folder << "root:daemon 0640"
            << "Nie można odczytać pliku ustawień programu: brak uprawnień; czytać go mogą tylko: "
               "root i członkowie grupy „daemon” (do grupy dodaje administrator: „adduser "
               "nobody daemon”; potem trzeba zalogować się ponownie). Nic nie zostanie "
               "rozpakowane, bo to ten plik wskazuje, gdzie rozpakowywać.";
        QTest::newRow("as a user: root's 0600, unreadable")
            << "nobody" << folder << "root:root 0600"
            << "brak uprawnień; czytać go mogą tylko: root. Nic";
        // A folder closed to others makes the file unreadable to nobody, just as a closed file
        // does.
        QTest::newRow("as a user: folder closed to others")
            << "nobody"
            << "root:root 0700"
            << "root:root 0644"
            << "brak uprawnień; czytać go mogą tylko: root. Nic";
        QTest::newRow("as a user: folder open to its group only")
            << "nobody"
            << "root:daemon 0750"
            << "root:root 0644"
            << "czytać go mogą tylko: root i członkowie grupy „daemon”";
    }

    void trust() {
        QFETCH(QString, runAs);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // Only root can give files to other users. setpriv is needed only for rows not run as
        // root.
        if (::geteuid() != 0)
            ROZPAKUJ_SKIP_FOR_WANT("root, to give files to other users");
        if (runAs != QLatin1String("root") && QStandardPaths::findExecutable("setpriv").isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT("setpriv");

        // Each row works in a folder named after its data tag, so rows never share a settings
        // file.
        const QString caseFolder = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(caseFolder));
        const QString path = caseFolder + QStringLiteral("/restore.conf");
        const QByteArray content = "server=db.example\nuser_name=SYSDBA\npassword=p\n";
        if (file == QLatin1String("link")) {
            // The link target is written by writeFile in dir_, owned by the user running the test,
            // who is root here.
            const QString target = writeFile(QStringLiteral("link-target.conf"), content);
            QVERIFY(QFile::link(target, path));
        } else if (file == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile written(path);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write(content);
            written.close();
            setOwnerAndMode(path, file);
        }
        // The folder's owner and mode are applied only after the file is in place.
        setOwnerAndMode(caseFolder, folder);

        const QString outcome = probe(runAs, {path});
        if (expected.startsWith(QLatin1String("read "))) {
            QCOMPARE(outcome, expected);
            return;
        }
        // %d is replaced by this row's folder, so for example "w folderze „%d” może zapisywać
        // każdy" names the actual folder.
        const QString fragment = QString(expected).replace(QStringLiteral("%d"), caseFolder);
        QVERIFY2(outcome.contains(fragment), qPrintable(outcome));
        // Every refusal ends with two carriage returns and then the settings file's path.
        QVERIFY2(outcome.endsWith(QStringLiteral("\r\r") + path), qPrintable(outcome));
    }

    // A settings file that may not be used stops every press before anything
    // goes to any engine, a server the user typed included.
    void refusedSettingsRestoreNothing_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("the configured engine") << QStringLiteral("/srv/nowa.fdb");
        QTest::newRow("a server typed") << QStringLiteral("db.example:/srv/nowa.fdb");
    }

    void refusedSettingsRestoreNothing() {
        QFETCH(QString, target);
        // Built on the client library at ROZPAKUJ_FAKE_CLIENT_OLD. No real server is needed, since
        // nothing may be attached.
        TRestoreService service(
            std::make_unique<ClientLibrary>(QStringLiteral(ROZPAKUJ_FAKE_CLIENT_OLD)));
        RestoreSettings settings;
        // Refusal text in the shape the probe prints: the message, two carriage returns, then the
        // file.
        settings.refusal = QStringLiteral("Plik ustawień programu nie jest używany\r\r/etc/x");
        RestoreRoute::apply(settings, service);
        test::RecordingWindow window;
        window.archive = QStringLiteral("/srv/kopia.fbk");
        window.target = target;
        RestoreCommand::run(window, service);
        // The single recorded call is a message box titled "Operacja niedostępna" with the refusal
        // text. attachCount 0 shows no engine was reached, even when the target names a server.
        QCOMPARE(
            window.calls,
            QStringList{QStringLiteral("box [Operacja niedostępna] [%1]").arg(*settings.refusal)});
        QCOMPARE(service.attachCount(), 0);
    }

    void unreadableFileStillTakesTheEnvironmentLogin() {
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", "x");
        // "none.conf" is never created, yet the login from the environment still fills params,
        // user first.
        const RestoreSettings settings = RestoreSettings::read({dir_.filePath("none.conf")});
        QCOMPARE(settings.params, (QStringList{"user_name=SYSDBA", "password=x"}));
    }

    void searchPathEndsAtTheInstalledFile() {
        // Exactly two candidates. Only the first's file name is fixed here; the second is the
        // installed path, which counts only when the first is absent.
        const QStringList path = RestoreSettings::searchPath();
        QCOMPARE(path.size(), 2);
        QVERIFY(path.at(0).endsWith(QStringLiteral("/rozpakuj-restore.conf")));
        QCOMPARE(path.at(1), QStringLiteral("/etc/rozpakuj/restore.conf"));
    }

    void buildTreeFileNamesTheEmbeddedEngineAndALogin() {
        // The build tree's settings file must choose the embedded engine and give a user and a
        // password, whatever the password's value.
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
        // An empty server means the local protocol and the bare "service_mgr". A named server
        // means the remote protocol with "<server>:service_mgr", and a "host/port" form is kept as
        // written.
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
        // apply sets protocol and service name from the server, and passes params through
        // unchanged.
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
        // An empty password= counts as missing, just as an absent one does.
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
        // apply raises nothing by itself. The missing login surfaces on setActive(true) as
        // EFIBClientError with SettingsMissing, naming the server and the file.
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
        // The error comes before any attach.
        QCOMPARE(service.attachCount(), 0);
    }

    void lockFolderOfTheUsersOwn() {
        const QString runtime = dir_.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        // The lock folder is created as "rozpakuj-firebird-lock" inside the given runtime folder,
        // and the lock variable is set to its path.
        const std::optional<QString> folder = EmbeddedEngine::prepareLockFolder(runtime);
        QVERIFY(folder);
        QCOMPARE(*folder, runtime + QStringLiteral("/rozpakuj-firebird-lock"));
        QCOMPARE(qEnvironmentVariable(EmbeddedEngine::LockVariable), *folder);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(*folder).constData(), &info), 0);
        // Masking with 07777 compares permission and special bits, so the folder must be exactly
        // 0700.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));

        // A second start finds it in place.
        qunsetenv(EmbeddedEngine::LockVariable);
        // With the variable cleared, a second call accepts the folder already in place and returns
        // the same path.
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), folder);
    }

    void lockFolderSetExplicitlyWins() {
        qputenv(EmbeddedEngine::LockVariable, "/somewhere/chosen");
        const QString runtime = dir_.filePath(QStringLiteral("runtime-explicit"));
        // A value already in the lock variable is returned unchanged, and the runtime folder is
        // never created.
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), QStringLiteral("/somewhere/chosen"));
        QVERIFY(!QFileInfo::exists(runtime));
    }

    void lockFolderNameTakenByALinkIsRefused() {
        const QString runtime = dir_.filePath(QStringLiteral("runtime-link"));
        QVERIFY(QDir().mkpath(runtime));
        // A symbolic link to dir_ occupies the lock folder's name.
        QVERIFY(QFile::link(dir_.path(), runtime + QStringLiteral("/rozpakuj-firebird-lock")));
        // A link in the folder's place yields nullopt, and the lock variable stays unset.
        QCOMPARE(EmbeddedEngine::prepareLockFolder(runtime), std::nullopt);
        QVERIFY(!qEnvironmentVariableIsSet(EmbeddedEngine::LockVariable));
    }
};

// Runs the cases without a GUI application object.
QTEST_GUILESS_MAIN(TestRestoreSettings)
#include "tst_restore_settings.moc"
