// The words of a command line as /proc/<pid>/cmdline holds them.
#include "collect/CommandLine.h"

#include <QtTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is the raw bytes of a cmdline file. A NUL ends a word, so a final NUL closes the
    // last word and does not start an empty one. Only two NULs in a row make an empty word.
    void commandLineWords_data() {
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QStringList>("words");
        using namespace Qt::StringLiterals;
        QTest::newRow("program alone")
            << "/usr/bin/rozpakuj\0"_ba << QStringList{"/usr/bin/rozpakuj"};
        QTest::newRow("arguments")
            << "rozpakuj\0-platform\0xcb\0"_ba << QStringList{"rozpakuj", "-platform", "xcb"};
        QTest::newRow("argument with spaces")
            << "rozpakuj\0/tmp/a b.fbk\0"_ba << QStringList{"rozpakuj", "/tmp/a b.fbk"};
        QTest::newRow("empty argument between")
            << "rozpakuj\0\0x\0"_ba << QStringList{"rozpakuj", "", "x"};
        // The first NUL closes "rozpakuj" and the second closes an empty word, so there are two
        // words, not three.
        QTest::newRow("empty argument last") << "rozpakuj\0\0"_ba << QStringList{"rozpakuj", ""};
        QTest::newRow("two empty arguments last")
            << "rozpakuj\0\0\0"_ba << QStringList{"rozpakuj", "", ""};
        QTest::newRow("empty program name") << "\0x\0"_ba << QStringList{"", "x"};
        // A process that rewrote its arguments may leave no closing NUL. The tail still counts as
        // the last word.
        QTest::newRow("last NUL missing (a rewritten line)")
            << "postgres: writer"_ba << QStringList{"postgres: writer"};
        QTest::newRow("last NUL missing after arguments")
            << "rozpakuj\0-x"_ba << QStringList{"rozpakuj", "-x"};
        QTest::newRow("Polish letters")
            << "rozpakuj\0/tmp/zażółć.fbk\0"_ba << QStringList{"rozpakuj", "/tmp/zażółć.fbk"};
        // Empty input gives no words at all, not one empty word.
        QTest::newRow("nothing (a kernel thread, a zombie)") << QByteArray() << QStringList{};
    }

    void commandLineWords() {
        QFETCH(QByteArray, cmdline);
        QFETCH(QStringList, words);
        QCOMPARE(rozpakuj::errorreport::commandLineWords(cmdline), words);
    }
};

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
