// The figures a running restore shows, and where they come from.
#include "OpenFilePosition.h"
#include "ProgressMeter.h"

#include <QtTest>

#include <unistd.h>

using namespace rozpakuj;
using namespace std::chrono_literals;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Shown {
    QList<std::optional<int>> figures;
    void operator()(std::optional<int> percent) { figures.append(percent); }
};

} // namespace

class TestRestoreProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figuresRiseAndEndClean_data() {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QList<std::optional<int>>>("ending");
        QTest::newRow("success ends at 100, then clears")
            << true << QList<std::optional<int>>{100, std::nullopt};
        QTest::newRow("failure clears") << false << QList<std::optional<int>>{std::nullopt};
    }

    void figuresRiseAndEndClean() {
        QFETCH(bool, succeeded);
        QFETCH(QList<std::optional<int>>, ending);
        qint64 done = 0;
        Shown shown;
        ProgressMeter meter([&done] { return ProgressMeter::share(done, 1000); },
                            [&shown](std::optional<int> p) { shown(p); }, {0ms, 5ms});
        meter.start();
        for (done = 0; done <= 600; done += 150) {
            // The same figure again shows nothing new.
            QTest::qWait(20);
        }
        meter.finish(succeeded);
        const QList<std::optional<int>> middle =
            shown.figures.mid(0, shown.figures.size() - ending.size());
        QVERIFY(!middle.isEmpty());
        for (qsizetype i = 1; i < middle.size(); ++i)
            QVERIFY2(*middle.at(i) > *middle.at(i - 1), "each figure shown once, rising");
        QVERIFY(*middle.constLast() <= 60);
        QCOMPARE(shown.figures.mid(middle.size()), ending);
    }

    void completeShareShowsHundredOnce() {
        Shown shown;
        ProgressMeter meter([] { return std::optional<double>(1.0); },
                            [&shown](std::optional<int> p) { shown(p); }, {0ms, 5ms});
        meter.start();
        QTRY_VERIFY(!shown.figures.isEmpty());
        meter.finish(true);
        QCOMPARE(shown.figures, (QList<std::optional<int>>{100, std::nullopt}));
    }

    void shortRestoreShowsNothing() {
        Shown shown;
        ProgressMeter meter([] { return std::optional<double>(0.5); },
                            [&shown](std::optional<int> p) { shown(p); }, {10s, 5ms});
        meter.start();
        QTest::qWait(50);
        meter.finish(true);
        QCOMPARE(shown.figures, QList<std::optional<int>>{});
    }

    void atMostOneFigurePerInterval() {
        qint64 done = 0;
        Shown shown;
        ProgressMeter meter([&done] { return ProgressMeter::share(++done, 1'000'000); },
                            [&shown](std::optional<int> p) { shown(p); }, {0ms, 200ms});
        meter.start();
        QTest::qWait(500);
        meter.finish(false);
        // 500 ms at one figure per 200 ms, and the clearing one.
        QVERIFY2(shown.figures.size() <= 4, qPrintable(QString::number(shown.figures.size())));
    }

    void share_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<double>>("share");
        QTest::newRow("half") << qint64(50) << qint64(100) << std::optional<double>(0.5);
        QTest::newRow("past the size") << qint64(150) << qint64(100) << std::optional<double>(1.0);
        QTest::newRow("empty file") << qint64(0) << qint64(0) << std::optional<double>();
        QTest::newRow("over 4 GB")
            << (qint64(3) << 31) << (qint64(1) << 33) << std::optional<double>(0.75);
    }

    void share() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(std::optional<double>, share);
        QCOMPARE(ProgressMeter::share(done, total), share);
    }

    void positionOfAnOpenFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("kopia.fbk"));
        QVERIFY(writeFile(path, QByteArray(10000, 'x')));

        OpenFilePosition position(qint64(::getpid()), path);
        QCOMPARE(position.size(), qint64(10000));
        QCOMPARE(position.position(), std::nullopt);

        // Opened under another name (a link): still the same file.
        const QString link = folder.filePath(QStringLiteral("link.fbk"));
        QVERIFY(QFile::link(path, link));
        QFile reader(link);
        QVERIFY(reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(reader.seek(1234));
        QCOMPARE(position.position(), std::optional<qint64>(1234));
        QVERIFY(reader.seek(9000));
        QCOMPARE(position.position(), std::optional<qint64>(9000));
        reader.close();
        QCOMPARE(position.position(), std::nullopt);
    }

    void aFileReplacedUnderTheSameNameIsNotTheOneOpened() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("kopia.fbk"));
        QVERIFY(writeFile(path, QByteArray(100, 'x')));
        QFile first(path);
        QVERIFY(first.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(first.seek(50));
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, QByteArray(200, 'y')));

        OpenFilePosition position(qint64(::getpid()), path);
        QCOMPARE(position.size(), qint64(200));
        QCOMPARE(position.position(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRestoreProgress)
#include "tst_restore_progress.moc"
