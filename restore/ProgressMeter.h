#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace rozpakuj {

// Turns a running restore's progress into whole percentages for the user,
// on the thread that made it (the window's): nothing for a restore shorter
// than `firstAfter`, then at most one figure per `every`, and only when it
// changed. Once the whole archive is in, the engine still builds indexes and
// commits, often for a good part of the restore: that last phase shows as
// such, at 99, and 100 only comes with the end. The last figure is never left
// standing: finish() shows 100 after a success and then clears, or only clears.
class ProgressMeter : public QObject {
    Q_OBJECT
public:
    // One figure of a running restore.
    struct Figure {
        int percent = 0;        // of the archive consumed; 100 only at a success's end
        bool lastPhase = false; // the archive is all in; the engine finishes the database
        friend bool operator==(const Figure&, const Figure&) = default;
    };

    struct Timing {
        std::chrono::milliseconds firstAfter{1000};
        // 0: no figures at all (a restore to compare against).
        std::chrono::milliseconds every{200};
    };
    // The share done, 0 to 1; nothing while not known.
    using Reading = std::function<std::optional<double>()>;
    // A figure to show, or nothing to clear it.
    using Show = std::function<void(std::optional<Figure>)>;
    // What the timing is measured on: the steady clock unless a test drives its own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressMeter(Reading reading, Show show, Timing timing, Clock clock = {});
    ProgressMeter(Reading reading, Show show) : ProgressMeter(reading, show, Timing{}) {}

    void start();
    // Takes a reading and shows it when it changed and no figure was shown yet
    // in this `every` since the start; the timer calls it every `every`, a
    // test may call it by hand (with `every` 0: no timer, and no such limit).
    void tick();
    void finish(bool succeeded);

    // `done` out of `total`, 0 to 1; nothing when the total is not known.
    [[nodiscard]] static std::optional<double> share(qint64 done, qint64 total);

private:
    Reading reading_;
    Show show_;
    Timing timing_;
    Clock clock_;
    QTimer timer_;
    std::chrono::steady_clock::time_point started_;
    std::optional<std::chrono::steady_clock::duration::rep> shownInSlot_;
    std::optional<Figure> shown_;
};

} // namespace rozpakuj
