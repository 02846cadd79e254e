#pragma once

#include "report/Report.h"

#include <QString>

namespace rozpakuj::errorreport {

// What the exception log asks of its dialog and what the dialog answers; the
// dialog itself is drawn by the user-interface library.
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

} // namespace rozpakuj::errorreport
