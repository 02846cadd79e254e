/*
 * forDesktop always hands back the launcher-entry signal variant, on every desktop.
 */
#include "TaskbarProgress.h"

#include "LauncherEntryProgress.h"

namespace rozpakuj {

std::unique_ptr<TaskbarProgress> TaskbarProgress::forDesktop(const QString& desktopId) {
    return std::make_unique<LauncherEntryProgress>(desktopId);
}

} // namespace rozpakuj
