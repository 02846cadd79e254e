#pragma once

#include "ProgressMeter.h"

#include <QString>

#include <optional>

namespace rozpakuj {

// What the restore command needs of the main window. Every call comes from the
// thread that runs the command (the window's own).
// clang-format off
class RunningRestore;

class RestoreWindow {
public:
    virtual ~RestoreWindow() = default;
    [[nodiscard]] virtual QString archiveText() const = 0;  // text of ArchEd
    [[nodiscard]] virtual QString targetText() const = 0;   // text of bazaFn
    virtual void setRestoreButtonEnabled(bool enabled) = 0; // RozpakBtn
    virtual void setWaitLabelVisible(bool visible) = 0;     // Label3
    virtual void repaintNow() = 0;                          // on screen before returning
    virtual int messageBox(const QString& text, const QString& caption, unsigned style) = 0; // mb:: flags
    virtual void showMessage(const QString& text) = 0;      // plain box
    virtual void showProgress(std::optional<ProgressMeter::Figure> figure) = 0; // nothing: cleared
    // While the work runs: what a close request or a signal may stop; null
    // once it is over. Meanwhile the window takes no input but a close request.
    virtual void setRunningRestore(RunningRestore* restore) { (void)restore; }
    // Right before the box that tells how a restore ended: its text, or the failure's message.
    virtual void restoreEnded(const QString& /*outcome*/) {}
};
// clang-format on

} // namespace rozpakuj
