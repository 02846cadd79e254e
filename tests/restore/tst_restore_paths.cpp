// Which targets are checked for an existing file before the restore.
#include "LocalPath.h"

#include <QtTest>

using namespace rozpakuj;

class TestRestorePaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void isLocalPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("local");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("drive") << "C:\\bazy\\a.fdb" << true;
        QTest::newRow("lower-case drive") << "c:\\a.fdb" << true;
        QTest::newRow("relative name") << "baza.fdb" << true;
        QTest::newRow("network path") << "\\\\serwer\\udzial\\a.fdb" << false;
        QTest::newRow("double backslash inside") << "C:\\bazy\\\\a.fdb" << false;
        QTest::newRow("double slash inside") << "C:/bazy//a.fdb" << false;
        QTest::newRow("double slash at the start") << "//serwer/a.fdb" << false;
        QTest::newRow("POSIX double slash inside") << "/tmp//a.fdb" << false;
        QTest::newRow("digit first") << "1.fdb" << false;
        QTest::newRow("blank first") << " C:\\a.fdb" << false;
        QTest::newRow("punctuation first") << ".\\a.fdb" << false;
        QTest::newRow("non-ASCII letter first") << "żółw.fdb" << false;
        QTest::newRow("accented capital first") << "Ąb.fdb" << false;
        QTest::newRow("backslash first") << "\\a.fdb" << false;
        QTest::newRow("z is a letter") << "z" << true;
        QTest::newRow("Z is a letter") << "Z" << true;
        QTest::newRow("character after z") << "{a" << false;
        QTest::newRow("character before A") << "@a" << false;
#ifdef Q_OS_WIN
        QTest::newRow("POSIX absolute") << "/tmp/a.fdb" << false;
#else
        QTest::newRow("POSIX absolute") << "/tmp/a.fdb" << true;
        QTest::newRow("root alone") << "/" << true;
#endif
    }

    void isLocalPath() {
        QFETCH(QString, path);
        QFETCH(bool, local);
        QCOMPARE(IsLocalPath(path), local);
    }
};

QTEST_APPLESS_MAIN(TestRestorePaths)
#include "tst_restore_paths.moc"
