/*
 * Runs both dialogs for one exception. It beeps if asked, picks the monitor once, and shows the
 * classic dialog; if that ends with Details, the detailed dialog opens in its place. The terminate
 * tick passes from one dialog to the next, and the last dialog's code is returned as a choice.
 */
#include "ui/ExceptionLogDialog.h"

#include "ui/ExceptionLogClassicDialog.h"
#include "ui/ExceptionLogDetailedDialog.h"
#include "ui/ExceptionLogDialogParts.h"

#include "core/WorkerThread.h"

#include <QApplication>
#include <QScreen>

namespace rozpakuj::errorreport {

namespace parts = exceptionlogdialogparts;

namespace {

// Any code other than Send or DontSend becomes Escape, including 0 from Esc or the close box.
ExceptionLogChoice choiceOf(int code) {
    switch (static_cast<ExceptionLogDialogCode>(code)) {
    case ExceptionLogDialogCode::Send:
        return ExceptionLogChoice::Send;
    case ExceptionLogDialogCode::DontSend:
        return ExceptionLogChoice::DontSend;
    default:
        return ExceptionLogChoice::Escape;
    }
}

// Modal to the whole application and above every window, also those of other
// programs, so an error while the user works elsewhere is not missed.
int runOnTop(QDialog& dialog, QScreen* screen) {
    // The flag and the modality are set before exec shows the window.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Centring uses the dialog's current size, which both constructors have already settled.
    parts::centreOn(&dialog, screen);
    return dialog.exec();
}

} // namespace

ExceptionLogDialogResult ExceptionLogDialog::exec(const ExceptionLogSettings& settings,
                                                  const ExceptionLogDialogInput& input) {
    if (settings.errorSound)
        QApplication::beep();
    QScreen* const screen = parts::activeMonitor();

    bool ticked = false;
    int code = 0;
    {
        ExceptionLogClassicDialog classic(settings, input.message, input.showTerminateCheckBox);
        code = runOnTop(classic, screen);
        ticked = classic.terminateTicked();
    }
    // Only Details leads on; every other code is final.
    if (code == static_cast<int>(ExceptionLogDialogCode::Details)) {
        // The report may still be completing: wait with the windows painted.
        if (input.report.valid())
            runOnWorkerAndWait([&input] { input.report.wait(); });
        ExceptionLogDetailedDialog detailed(settings, input.message, input.showTerminateCheckBox,
                                            ticked,
                                            input.report.valid() ? input.report.get() : Report{});
        code = runOnTop(detailed, screen);
        ticked = detailed.terminateTicked();
    }
    return {.choice = choiceOf(code), .terminateTicked = ticked};
}

} // namespace rozpakuj::errorreport
