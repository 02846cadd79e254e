#pragma once

#include "ExceptionLogSettings.h"
#include "Report.h"

#include <QString>

namespace rozpakuj::errorreport {

struct ExceptionLogDialogInput {
    QString message;                    // the exception's message
    bool showTerminateCheckBox = false; // the caller decides from its error counter
    Report report;                      // shown on the detailed dialog's pages
};

enum class ExceptionLogChoice {
    Send,
    DontSend,
    Escape, // Esc or the close box: no sending, and the terminate box is set aside
};

struct ExceptionLogDialogResult {
    ExceptionLogChoice choice = ExceptionLogChoice::Escape;
    bool terminateTicked = false; // as ticked, also for Escape; the caller decides what counts
};

// What the user sees of one handled exception: the classic dialog, and the
// detailed dialog that its link opens in its place.
class ExceptionLogDialog {
public:
    // Beeps when the settings ask for it and shows the classic dialog modal,
    // on top of all windows, centred on the monitor of the active window.
    // Runs on the user-interface thread and needs a QApplication.
    [[nodiscard]] static ExceptionLogDialogResult exec(const ExceptionLogSettings& settings,
                                                       const ExceptionLogDialogInput& input);
};

} // namespace rozpakuj::errorreport
