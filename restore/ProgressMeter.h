#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace rozpakuj {

// Turns a running restore's progress into whole percentages for the user,
// on the thread that made it (the window's): nothing for a restore shorter
// than `firstAfter`, then at most one figure per `every`, and only when it
// changed. The last figure is never left standing: finish() shows 100 after a
// success and then clears, or only clears.
class ProgressMeter : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds firstAfter{1000};
        // 0: no figures at all (a restore to compare against).
        std::chrono::milliseconds every{200};
    };
    // The share done, 0 to 1; nothing while not known.
    using Reading = std::function<std::optional<double>()>;
    // A percentage to show, or nothing to clear it.
    using Show = std::function<void(std::optional<int>)>;

    ProgressMeter(Reading reading, Show show, Timing timing);
    ProgressMeter(Reading reading, Show show) : ProgressMeter(reading, show, Timing{}) {}

    void start();
    void finish(bool succeeded);

    // `done` out of `total`, 0 to 1; nothing when the total is not known.
    [[nodiscard]] static std::optional<double> share(qint64 done, qint64 total);

private:
    void tick();

    Reading reading_;
    Show show_;
    Timing timing_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::optional<int> shown_;
};

} // namespace rozpakuj
