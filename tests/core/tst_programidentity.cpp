// Where the program finds its helper executables: among the installed
// program's helpers, or beside it in a build tree.
#include "core/ProgramIdentity.h"

#include <QtTest>

using rozpakuj::ProgramIdentity;

class TestProgramIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helperExecutable_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("helper");
        QTest::newRow("installed") << QStringLiteral("/usr/bin/rozpakuj")
                                   << QStringLiteral("/usr/libexec/rozpakuj/rozpakuj-crashhelper");
        QTest::newRow("package unpacked below another folder")
            << QStringLiteral("/tmp/x/tree/usr/bin/rozpakuj")
            << QStringLiteral("/tmp/x/tree/usr/libexec/rozpakuj/rozpakuj-crashhelper");
        QTest::newRow("build tree")
            << QStringLiteral("/home/ala/rozpakuj/build/rozpakuj")
            << QStringLiteral("/home/ala/rozpakuj/build/rozpakuj-crashhelper");
        QTest::newRow("a folder merely ending in the same letters")
            << QStringLiteral("/opt/myusr/bin/rozpakuj")
            << QStringLiteral("/opt/myusr/bin/rozpakuj-crashhelper");
        QTest::newRow("another prefix's bin")
            << QStringLiteral("/usr/local/bin/rozpakuj")
            << QStringLiteral("/usr/local/bin/rozpakuj-crashhelper");
    }

    void helperExecutable() {
        QFETCH(QString, program);
        QFETCH(QString, helper);
        QCOMPARE(ProgramIdentity::helperExecutable(QStringLiteral("rozpakuj-crashhelper"), program),
                 helper);
    }
};

QTEST_GUILESS_MAIN(TestProgramIdentity)
#include "tst_programidentity.moc"
