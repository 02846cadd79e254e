#include "ProgressMeter.h"

#include <algorithm>
#include <cmath>

namespace rozpakuj {

ProgressMeter::ProgressMeter(Reading reading, Show show, Timing timing, Clock clock)
    : reading_(std::move(reading)), show_(std::move(show)), timing_(timing),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    // Never early: a tick a little before its time would fall in the slot of the last figure
    // and skip one.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(timing_.every);
    connect(&timer_, &QTimer::timeout, this, &ProgressMeter::tick);
}

std::optional<double> ProgressMeter::share(qint64 done, qint64 total) {
    if (total <= 0 || done < 0)
        return std::nullopt;
    return std::min(1.0, double(done) / double(total));
}

void ProgressMeter::start() {
    started_ = clock_();
    shownInSlot_.reset();
    if (timing_.every.count() > 0 && reading_)
        timer_.start();
}

void ProgressMeter::tick() {
    const auto elapsed = clock_() - started_;
    if (elapsed < timing_.firstAfter)
        return;
    // Time is cut into slots of `every` from the start, each showing one figure at the most.
    const auto slot = timing_.every.count() > 0 ? elapsed / timing_.every : 0;
    if (timing_.every.count() > 0 && shownInSlot_ == slot)
        return;
    const std::optional<double> done = reading_ ? reading_() : std::nullopt;
    if (!done)
        return;
    // 100 would say "done" while the engine still works.
    const Figure figure =
        *done >= 1.0 ? Figure{.percent = 99, .lastPhase = true}
                     : Figure{.percent = std::clamp(int(std::floor(*done * 100.0)), 0, 99)};
    if (shown_ == figure)
        return;
    shown_ = figure;
    shownInSlot_ = slot;
    show_(figure);
}

void ProgressMeter::finish(bool succeeded) {
    timer_.stop();
    if (!shown_)
        return;
    const Figure end{.percent = 100};
    if (succeeded && shown_ != end)
        show_(end);
    shown_.reset();
    show_(std::nullopt);
}

} // namespace rozpakuj
