#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace rozpakuj {

// The progress shown on the program's entry in the desktop's task bar, where
// the desktop offers one. Each platform has its own way; this is all the
// window needs of it.
class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    // A share of 0 to 1 to show, or nothing to hide the bar.
    virtual void show(std::optional<double> share) = 0;

    // The way of this desktop for the entry of the desktop file `desktopId`
    // (its name without ".desktop"); one that shows nothing where there is none.
    [[nodiscard]] static std::unique_ptr<TaskbarProgress> forDesktop(const QString& desktopId);
};

} // namespace rozpakuj
