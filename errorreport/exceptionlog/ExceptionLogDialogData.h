#pragma once

#include "report/Report.h"

#include <QString>

#include <future>

namespace rozpakuj::errorreport {

// What the exception log asks of its dialog and what the dialog answers; the
// dialog itself is drawn by the user-interface library.
struct ExceptionLogDialogInput {
    QString message;                    // the exception's message
    bool showTerminateCheckBox = false; // the caller decides from its error counter
    // Completed behind the dialog: only the detailed dialog's pages wait for it.
    std::shared_future<Report> report;
};

// A report that is complete already, as the dialog's input.
[[nodiscard]] inline std::shared_future<Report> readyReport(Report report) {
    std::promise<Report> done;
    done.set_value(std::move(report));
    return done.get_future().share();
}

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
