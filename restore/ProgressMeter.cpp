#include "ProgressMeter.h"

#include <algorithm>
#include <cmath>

namespace rozpakuj {

ProgressMeter::ProgressMeter(Reading reading, Show show, Timing timing)
    : reading_(std::move(reading)), show_(std::move(show)), timing_(timing) {
    timer_.setInterval(timing_.every);
    connect(&timer_, &QTimer::timeout, this, &ProgressMeter::tick);
}

std::optional<double> ProgressMeter::share(qint64 done, qint64 total) {
    if (total <= 0 || done < 0)
        return std::nullopt;
    return std::min(1.0, double(done) / double(total));
}

void ProgressMeter::start() {
    clock_.start();
    if (timing_.every.count() > 0 && reading_)
        timer_.start();
}

void ProgressMeter::tick() {
    if (clock_.elapsed() < timing_.firstAfter.count())
        return;
    const std::optional<double> done = reading_ ? reading_() : std::nullopt;
    if (!done)
        return;
    const int percent = std::clamp(int(std::floor(*done * 100.0)), 0, 100);
    if (shown_ == percent)
        return;
    shown_ = percent;
    show_(percent);
}

void ProgressMeter::finish(bool succeeded) {
    timer_.stop();
    if (!shown_)
        return;
    if (succeeded && shown_ != 100)
        show_(100);
    shown_.reset();
    show_(std::nullopt);
}

} // namespace rozpakuj
