/*
 * Runs the full crash dialog against a CrashSession and assembles the widget-based
 * CrashReporter::Effects. runFullDialog turns progress from the report-completing thread into
 * queued dialog refreshes, answers copy and send requests, and repeats exec() so that the
 * show-report answer reopens the dialog enlarged. The session's record is fetched again each time
 * it is needed rather than kept.
 */
#include "ui/CrashReporterWidgets.h"

#include "crashreport/CrashHandling.h"
#include "crashreport/CrashSession.h"
#include "ui/CrashBoxes.h"
#include "ui/CrashDialog.h"
#include "ui/CrashSendBoxes.h"
#include "ui/Screenshot.h"
#include "ui/SendAssistant.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

namespace rozpakuj::errorreport::CrashReporterWidgets {

namespace {

void waitForSession(CrashSession& session, const CrashDialogRecord& record) {
    // Returns at once when no completion is running. Otherwise it blocks until the report is
    // finished.
    if (!session.reportCompleting())
        return;
    const auto done = [&] { return !session.reportCompleting(); };
    if (record.pleaseWaitTitle.isEmpty()) {
        // No box asked for: wait quietly, windows still repainting.
        CrashBoxes::waitWithPleaseWaitBox(QString(), QString(), done);
        return;
    }
    CrashBoxes::waitWithPleaseWaitBox(record.pleaseWaitTitle, record.pleaseWaitText, done);
}

} // namespace

CrashDialogChoice runFullDialog(CrashSession& session, const ScrShotForm::OpenImage& openImage) {
    CrashDialog dialog(session.record());

    // The pane fills in part by part as the completing thread tells; the
    // listener is gone before the dialog is.
    const struct Listening {
        // Declared after the dialog, so it is destroyed before it in reverse order.
        CrashHandling& report;
        ~Listening() { report.setProgressListener({}); }
    } listening{session.report()};
    // The listener is called from the completing thread, so it only queues setRecord onto the
    // dialog's thread.
    const auto refresh = [&dialog, &session] {
        QMetaObject::invokeMethod(
            &dialog, [&dialog, &session] { dialog.setRecord(session.record()); },
            Qt::QueuedConnection);
    };
    session.report().setProgressListener(refresh);
    // What grew before the listener was in place.
    refresh();

    QObject::connect(&dialog, &CrashDialog::copyRequested, &dialog, [&](bool paneShown) {
        // The exception message is copied unless the pane is shown and a report exists. In that
        // case the completed report text is copied after any wait.
        QString text = dialog.record().exceptionMessage;
        if (paneShown && dialog.record().hasReport) {
            waitForSession(session, dialog.record());
            text = session.record().reportText;
        }
        QGuiApplication::clipboard()->setText(text);
    });

    QObject::connect(&dialog, &CrashDialog::sendRequested, &dialog, [&] {
        const CrashDialogRecord record = dialog.record();
        if (!record.hasReport)
            return;
        // Without an assistant title, the result keeps the session's screenshot and attach flag as
        // they are. With one, the assistant's outcome replaces them.
        AssistantResult result;
        result.screenshot = session.report().screenshot();
        result.attachScreenshot = session.assistant().attachScreenshot;
        if (!record.assistantTitle.isEmpty()) {
            SendAssistant assistant(record.assistantTitle, record.assistantPages,
                                    session.assistant(), session.report().screenshot(),
                                    session.workingFolderPath(), openImage, &dialog);
            if (assistant.exec() != QDialog::Accepted)
                return; // abandoned: nothing is sent, the dialog stays
            result = assistant.outcome();
        }
        waitForSession(session, record);
        // finishAssistant runs only after completion has ended, and the dialog then shows the
        // record that it produced.
        session.finishAssistant(result);
        dialog.setRecord(session.record());
    });

    // ShowReportCode reopens the dialog enlarged with the newest record. Any other code is decoded
    // as the user's choice.
    for (;;) {
        const int code = dialog.exec();
        if (code == CrashDialog::ShowReportCode) {
            dialog.setExpanded(true);
            dialog.setRecord(session.record());
            continue;
        }
        return CrashDialog::choiceOf(code);
    }
}

// Searches the top-level windows for any open SendAssistant and asks each to keep what was typed.
void keepTypedValues() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* assistant = qobject_cast<SendAssistant*>(window))
            assistant->keepTyped();
}

CrashReporter::Effects effects() {
    // Starts from the core effects and replaces only the ones shown as widgets.
    CrashReporter::Effects effects = CrashReporter::coreEffects();
    effects.screenshot = [] { return Screenshot::desktop(); };
    effects.bitFaultBox = [](const QString& text) { CrashBoxes::showBitFault(text); };
    effects.smallBox = [](const QString& title, const QString& text, const QString& ok) {
        CrashBoxes::showSmall(title, text, ok);
    };
    effects.storeFailedBox = [](const QString& title, const QString& text) {
        CrashBoxes::showStoreFailed(title, text);
    };
    effects.fullDialog = [](CrashSession& session) { return runFullDialog(session); };
    // Polls until the report leaves the Completing state.
    effects.waitForReport = [](CrashHandling& report, const QString& title, const QString& text) {
        CrashBoxes::waitWithPleaseWaitBox(
            title, text, [&] { return report.state() != CrashReportState::Completing; });
    };
    effects.sendUi = CrashSendBoxes::widgets();
    effects.onUiThread = [](const std::function<void()>& task) {
        // runOnGuiThread returns false without a QApplication or when the blocking call fails, and
        // then the task runs here on the calling thread.
        if (!CrashSendBoxes::runOnGuiThread(task))
            task();
    };
    return effects;
}

} // namespace rozpakuj::errorreport::CrashReporterWidgets
