/*
 * Qt version of CrashSendUi. Each callback hops to the GUI thread through runOnGuiThread and
 * blocks its caller until the GUI thread is done. The show and hide callbacks share one
 * ProgressHolder through a shared_ptr, so both act on the same progress box.
 */
#include "ui/CrashSendBoxes.h"

#include "ui/Log.h"

#include "core/UiThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>

#include <memory>

namespace rozpakuj::errorreport {

namespace {

// The progress box lives on the GUI thread; the functions that show and hide
// it share this holder and may be destroyed on another thread.
struct ProgressHolder {
    std::unique_ptr<QProgressDialog> box;
    ~ProgressHolder() {
        if (box)
            box.release()->deleteLater();
    }
};

} // namespace

bool CrashSendBoxes::runOnGuiThread(const std::function<void()>& task) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        qCDebug(uiLog) << "no application: a box of the send is not shown";
        return false;
    }
    if (isUiThread()) {
        task();
        return true;
    }
    // BlockingQueuedConnection makes the calling thread wait until the task has run on the
    // application's thread.
    return QMetaObject::invokeMethod(app, task, Qt::BlockingQueuedConnection);
}

CrashSendUi CrashSendBoxes::widgets() {
    auto holder = std::make_shared<ProgressHolder>();
    CrashSendUi ui;
    ui.showProgress = [holder](const QString& title, const QString& stage) {
        runOnGuiThread([&] {
            // A range of 0 to 0 gives a busy indicator, and a null cancel text gives no cancel
            // button. A second show replaces, and so deletes, the previous box.
            holder->box = std::make_unique<QProgressDialog>(stage, QString(), 0, 0);
            holder->box->setWindowTitle(title);
            holder->box->setWindowFlag(Qt::WindowStaysOnTopHint);
            holder->box->setMinimumDuration(0);
            holder->box->show();
        });
    };
    ui.hideProgress = [holder] { runOnGuiThread([&] { holder->box.reset(); }); };
    ui.showFailure = [](const QString& title, const QString& message) {
        runOnGuiThread([&] {
            QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
            box.exec();
        });
    };
    return ui;
}

} // namespace rozpakuj::errorreport
