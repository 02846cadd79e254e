// Where the service login comes from.
#include "EFIBClientError.h"
#include "RestoreSettings.h"

#include <QtTest>

using namespace rozpakuj;

class TestRestoreSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString writeFile(const QByteArray& content) {
        const QString path = dir_.filePath(QStringLiteral("rozpakuj-restore.conf"));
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
    }

    void sources_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QStringList>("expected");
        const QByteArray conf = "# login\nuser_name=SYSDBA\n\npassword=zpliku\n";
        QTest::newRow("file only") << conf << QByteArray() << QByteArray()
                                   << QStringList{"user_name=SYSDBA", "password=zpliku"};
        QTest::newRow("environment wins")
            << conf << QByteArray("ADMIN") << QByteArray("zsrodowiska")
            << QStringList{"user_name=ADMIN", "password=zsrodowiska"};
        QTest::newRow("password from the environment only")
            << conf << QByteArray() << QByteArray("zsrodowiska")
            << QStringList{"user_name=SYSDBA", "password=zsrodowiska"};
        QTest::newRow("prefixed names replaced too")
            << QByteArray("isc_spb_password=zpliku\r\nuser_name=SYSDBA\r\n") << QByteArray()
            << QByteArray("e") << QStringList{"user_name=SYSDBA", "password=e"};
        QTest::newRow("value kept whole") << QByteArray("password= a=b \n") << QByteArray()
                                          << QByteArray() << QStringList{"password= a=b "};
    }

    void sources() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QStringList, expected);
        if (!user.isNull())
            qputenv("ISC_USER", user);
        if (!password.isNull())
            qputenv("ISC_PASSWORD", password);
        QCOMPARE(RestoreSettings::load(writeFile(file)), expected);
    }

    void missingFileIsFineWithTheEnvironment() {
        qputenv("ISC_USER", "SYSDBA");
        qputenv("ISC_PASSWORD", "x");
        QCOMPARE(RestoreSettings::load(dir_.filePath("none.conf")),
                 (QStringList{"user_name=SYSDBA", "password=x"}));
    }

    void missingFileIsNamed() {
        qputenv("ISC_PASSWORD", "tajne");
        const QString path = dir_.filePath("none.conf");
        try {
            (void)RestoreSettings::load(path);
            QFAIL("no exception");
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.messageId(), ClientMessage::SettingsMissing);
            QVERIFY(error.message().contains(path));
            QVERIFY(!error.message().contains("tajne"));
        }
    }

    void installedFileCarriesTheLogin() {
        const QStringList params =
            RestoreSettings::load(QStringLiteral(ROZPAKUJ_TEST_SETTINGS_FILE));
        QCOMPARE(params.size(), 2);
        QCOMPARE(params.at(0), QStringLiteral("user_name=SYSDBA"));
        QVERIFY(params.at(1).startsWith("password="));
    }
};

QTEST_APPLESS_MAIN(TestRestoreSettings)
#include "tst_restore_settings.moc"
