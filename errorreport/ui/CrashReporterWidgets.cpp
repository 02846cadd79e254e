#include "ui/CrashReporterWidgets.h"

#include "crashreport/CrashHandling.h"
#include "crashreport/CrashSession.h"
#include "ui/CrashBoxes.h"
#include "ui/CrashDialog.h"
#include "ui/CrashSendBoxes.h"
#include "ui/Screenshot.h"
#include "ui/SendAssistant.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace rozpakuj::errorreport::CrashReporterWidgets {

namespace {

void waitForSession(CrashSession& session, const CrashDialogRecord& record) {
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

    // The pane fills in once the report is complete.
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
        const CrashDialogRecord record = session.record();
        dialog.setRecord(record);
        if (record.reportComplete || !record.hasReport)
            refresh.stop();
    });
    if (session.reportCompleting())
        refresh.start(100);

    QObject::connect(&dialog, &CrashDialog::copyRequested, &dialog, [&](bool paneShown) {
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
        session.finishAssistant(result);
        dialog.setRecord(session.record());
    });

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

CrashReporter::Effects effects() {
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
    effects.waitForReport = [](CrashHandling& report, const QString& title, const QString& text) {
        CrashBoxes::waitWithPleaseWaitBox(
            title, text, [&] { return report.state() != CrashReportState::Completing; });
    };
    effects.sendUi = CrashSendBoxes::widgets();
    effects.onUiThread = [](const std::function<void()>& task) {
        if (!CrashSendBoxes::runOnGuiThread(task))
            task();
    };
    return effects;
}

} // namespace rozpakuj::errorreport::CrashReporterWidgets
