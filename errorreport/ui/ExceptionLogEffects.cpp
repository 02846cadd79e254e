/*
 * Supplies the exception log's effects with widget-based versions: the dialog flow, the
 * screenshot, a result box, the store-failed box, the clock and process termination.
 */
#include "ui/ExceptionLogEffects.h"

#include "ui/CrashBoxes.h"
#include "ui/ExceptionLogDialog.h"
#include "ui/Screenshot.h"

#include "core/ProcessEnd.h"

#include <QApplication>
#include <QMessageBox>

namespace rozpakuj::errorreport {

ExceptionLog::Effects exceptionLogWidgetEffects() {
    return {
        .dialog = &ExceptionLogDialog::exec,
        .screenshot = &Screenshot::take,
        .resultBox =
            [](const QString& caption, const QString& text, bool success) {
                // The icon follows success; with no active window the parent is null and the box
                // stands alone.
                QMessageBox box(success ? QMessageBox::Information : QMessageBox::Critical, caption,
                                text, QMessageBox::Ok, QApplication::activeWindow());
                // Blocks until the user closes the box.
                box.exec();
            },
        .storeFailedBox = &CrashBoxes::showStoreFailed,
        .now = [] { return QDateTime::currentDateTime(); },
        .terminate = &endProcess,
    };
}

} // namespace rozpakuj::errorreport
