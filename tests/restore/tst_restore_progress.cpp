// The figures a running restore shows, and where they come from.
#include "ProgressMeter.h"

#include <QtTest>

using namespace rozpakuj;
using namespace std::chrono_literals;

namespace {

// Figures as the window would show them: "42", "last 99", "-" for cleared.
struct Shown {
    QList<std::optional<int>> figures;
    QStringList texts;
    // Keeps the percent, or no value for a cleared figure, and the matching text: "-" for cleared,
    // "last N" in the last phase, otherwise the number.
    void operator()(std::optional<ProgressMeter::Figure> figure) {
        figures.append(figure ? std::optional<int>(figure->percent) : std::nullopt);
        texts.append(!figure             ? QStringLiteral("-")
                     : figure->lastPhase ? QStringLiteral("last %1").arg(figure->percent)
                                         : QString::number(figure->percent));
    }
};

// A clock that moves only when the test moves it.
struct FakeClock {
    // The clock starts at the zero time_point and changes only through tests.
    std::chrono::steady_clock::time_point now{};
    // The lambda keeps `this`, so the FakeClock must outlive every meter that uses the clock.
    [[nodiscard]] ProgressMeter::Clock clock() {
        return [this] { return now; };
    }
    // Moves on by `step` and has the meter take a reading then, `times` over.
    void tickEvery(ProgressMeter& meter, std::chrono::milliseconds step, int times) {
        for (int i = 0; i < times; ++i) {
            now += step;
            meter.tick();
        }
    }
};

} // namespace

// Drives ProgressMeter by hand with a clock that moves only when told to. The pair given to the
// constructor is the delay before the first figure and the least time between two figures.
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
        FakeClock clock;
        // The reading is done/1000 via ProgressMeter::share. Figures may show from the start and
        // at most once per 5 ms.
        ProgressMeter meter([&done] { return ProgressMeter::share(done, 1000); },
                            [&shown](std::optional<ProgressMeter::Figure> f) { shown(f); },
                            {0ms, 5ms}, clock.clock());
        meter.start();
        // done goes 0, 150, … 600, with four ticks at each value, so a repeated reading is offered
        // to the meter three more times.
        for (done = 0; done <= 600; done += 150) {
            // The same figure again shows nothing new.
            clock.tickEvery(meter, 5ms, 4);
        }
        meter.finish(succeeded);
        const QList<std::optional<int>> middle =
            shown.figures.mid(0, shown.figures.size() - ending.size());
        QVERIFY(!middle.isEmpty());
        for (qsizetype i = 1; i < middle.size(); ++i)
            QVERIFY2(*middle.at(i) > *middle.at(i - 1), "each figure shown once, rising");
        // The highest reading is 600/1000, so no middle figure can pass 60.
        QVERIFY(*middle.constLast() <= 60);
        QCOMPARE(shown.figures.mid(middle.size()), ending);
    }

    // After the archive's last byte the engine still works: the figure says
    // so and stays below 100 until the end.
    void lastPhaseShowsUntilTheEnd_data() {
        QTest::addColumn<QList<double>>("readings"); // one per tick; -1: nothing known
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("archive all in, success")
            << QList<double>{0.5, 1.0, 1.0} << true << QStringList{"50", "last 99", "100", "-"};
        QTest::newRow("archive all in, failure")
            << QList<double>{1.0} << false << QStringList{"last 99", "-"};
        // 0.9999 is not the last byte, so it shows a plain "99".
        QTest::newRow("a byte short of the end")
            << QList<double>{0.9999} << true << QStringList{"99", "100", "-"};
        // When nothing was ever known, finishing shows nothing: no 100 and no clearing.
        QTest::newRow("nothing known") << QList<double>{-1, -1} << true << QStringList{};
    }

    void lastPhaseShowsUntilTheEnd() {
        QFETCH(QList<double>, readings);
        QFETCH(bool, succeeded);
        QFETCH(QStringList, shown);
        std::optional<double> reading;
        Shown seen;
        // No timer: each tick is taken here.
        ProgressMeter meter([&reading] { return reading; },
                            [&seen](std::optional<ProgressMeter::Figure> f) { seen(f); },
                            {0ms, 0ms});
        meter.start();
        for (const double value : readings) {
            reading = value < 0 ? std::nullopt : std::optional<double>(value);
            meter.tick();
        }
        meter.finish(succeeded);
        QCOMPARE(seen.texts, shown);
    }

    void shortRestoreShowsNothing() {
        Shown shown;
        FakeClock clock;
        ProgressMeter meter([] { return std::optional<double>(0.5); },
                            [&shown](std::optional<ProgressMeter::Figure> f) { shown(f); },
                            {10s, 5ms}, clock.clock());
        meter.start();
        clock.tickEvery(meter, 5ms, 10);
        // The last moment before the first figure is due.
        clock.now += 10s - 51ms;
        meter.tick();
        meter.finish(true);
        // A restore that ends before the first figure is due shows nothing, not even 100 or a
        // clearing.
        QCOMPARE(shown.figures, QList<std::optional<int>>{});
    }

    void atMostOneFigurePerInterval() {
        Shown shown;
        FakeClock clock;
        const auto started = clock.now;
        // A reading that moves on every 10 ms.
        ProgressMeter meter(
            [&] { return std::optional<double>((clock.now - started) / 1ms / 1000.0); },
            [&shown](std::optional<ProgressMeter::Figure> f) { shown(f); }, {0ms, 200ms},
            clock.clock());
        meter.start();
        clock.tickEvery(meter, 1ms, 500);
        meter.finish(false);
        // 500 ms at one figure per 200 ms, and the clearing one.
        QVERIFY2(shown.figures.size() <= 4, qPrintable(QString::number(shown.figures.size())));
        // 500 ticks of 1 ms allow figures near 0, 200 and 400 ms, giving 0, 20 and 40, then the
        // clearing from finish(false).
        QCOMPARE(shown.figures, (QList<std::optional<int>>{0, 20, 40, std::nullopt}));
    }

    void share_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<double>>("share");
        QTest::newRow("half") << qint64(50) << qint64(100) << std::optional<double>(0.5);
        // A count past the size is capped at 1.0.
        QTest::newRow("past the size") << qint64(150) << qint64(100) << std::optional<double>(1.0);
        // A total of zero gives no share, not a division by zero.
        QTest::newRow("empty file") << qint64(0) << qint64(0) << std::optional<double>();
        // 3·2³¹ = 6442450944 of 2³³ = 8589934592 is 0.75, with both counts beyond 32 bits.
        QTest::newRow("over 4 GB")
            << (qint64(3) << 31) << (qint64(1) << 33) << std::optional<double>(0.75);
    }

    void share() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(std::optional<double>, share);
        QCOMPARE(ProgressMeter::share(done, total), share);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestRestoreProgress)
#include "tst_restore_progress.moc"
