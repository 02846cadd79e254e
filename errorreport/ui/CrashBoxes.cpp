/*
 * Modal Qt boxes that the crash reporter shows. The three message boxes are stack objects that
 * block in exec() until they are dismissed. The please-wait box runs its own event loop and polls
 * a condition until it holds. Each box is destroyed when its function returns, and each carries an
 * object name that identifies it.
 */
#include "ui/CrashBoxes.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace rozpakuj::errorreport::CrashBoxes {

void showBitFault(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(DefaultCaption), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("BitFaultBox"));
    box.exec();
}

// The box starts with no buttons so that its single button can carry the caller's caption. It is
// both the default and the escape button, so Enter, Escape and the close button all end exec() the
// same way.
void showSmall(const QString& title, const QString& text, const QString& okCaption) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("CrashSmallBox"));
    QPushButton* ok = box.addButton(okCaption, QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void showStoreFailed(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("StoreFailedBox"));
    // The paths are worth copying into a message to the administrator.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void waitWithPleaseWaitBox(const QString& title, const QString& text,
                           const std::function<bool()>& done) {
    // Checking first means no dialog is ever built for a wait that is already over.
    if (done())
        return;
    QDialog box;
    box.setObjectName(QStringLiteral("PleaseWaitBox"));
    box.setWindowTitle(title);
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    box.setModal(true);
    // The layout is parented to the box and the label is reparented by addWidget, so both go when
    // the stack box is destroyed on return, which also hides it.
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(text);
    label->setMinimumWidth(220);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // Without a title the wait is silent.
    if (!title.isEmpty())
        box.show();
    // The condition is polled every 20 ms. ExcludeUserInputEvents holds back keys and clicks while
    // timers and paint events still run. The function returns only once `done` is true.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace rozpakuj::errorreport::CrashBoxes
