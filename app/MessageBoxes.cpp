/*
 * Shows the program's two kinds of modal box. showMessage builds its own QDialog with a wrapped
 * plain-text label and a centred OK button, sizes it to its text and centres it on the active
 * window's screen. messageBox wraps QMessageBox: it turns the mb:: style bits into an icon, a
 * button set and a default button, then turns the chosen button back into an mb:: code. Both block
 * in exec() until closed, and both are parented to the active window when there is one.
 */
#include "MessageBoxes.h"

#include "Application.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace rozpakuj {

namespace {

// Uses the primary screen when no window is active; that can be null when there are no screens,
// and callers check for it.
QScreen* screenOfActiveWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

void MessageBoxes::showMessage(const QString& text) {
    // A box of our own rather than QMessageBox: QMessageBox picks its own wrap
    // width and may show the application name in the caption.
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("PlainMessageBox"));
    box.setWindowTitle(Application::title());
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box.setModal(true);

    auto* label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("MessageText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QScreen* screen = screenOfActiveWindow();
    // 640 is used only when there is no screen at all.
    const int halfScreen = screen ? screen->geometry().width() / 2 : 640;
    // This is the text's width as one unbroken line. On a 1920-pixel screen, a 300-pixel text gets
    // a minimum of 302 and stays on one line; a 2000-pixel text gets minimum and maximum 960 and
    // wraps.
    const int textWidth = label->fontMetrics().boundingRect(text).width();
    // Short texts keep their natural width; long ones wrap at half the screen.
    label->setMinimumWidth(qMin(textWidth + 2, halfScreen));
    label->setMaximumWidth(halfScreen);

    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);

    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog take exactly its layout's size hint and stops it from being
    // resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The size is settled before centring, so frameGeometry holds the final size.
    box.adjustSize();
    if (screen) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->geometry().center());
        box.move(frame.topLeft());
    }
    // QDialog maps Escape to reject(), so OK is the cancel button as well.
    box.exec();
}

int MessageBoxes::messageBox(const QString& text, const QString& caption, unsigned style,
                             QWidget* owner) {
    QMessageBox box(owner ? owner : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("SystemMessageBox"));
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);

    // Icon and button bits are masked separately, so one style value carries both. An unknown icon
    // value shows no icon, and an unknown button value gives OK alone.
    switch (style & mb::IconMask) {
    case mb::IconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mb::IconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case mb::IconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mb::IconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }

    switch (style & mb::ButtonMask) {
    case mb::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case mb::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // Forces the literal "OK" label, whatever translation of Qt's texts is installed.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("OK"));
    // DefButton2 means No for YesNo and Cancel otherwise. A plain OK box has no second button, so
    // its default stays as it is.
    if ((style & mb::DefaultMask) == mb::DefButton2) {
        const QMessageBox::StandardButton second =
            (style & mb::ButtonMask) == mb::YesNo ? QMessageBox::No : QMessageBox::Cancel;
        if (box.button(second))
            box.setDefaultButton(second);
    }

    // Any result other than Cancel, Yes or No maps to IdOk.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return mb::IdCancel;
    case QMessageBox::Yes:
        return mb::IdYes;
    case QMessageBox::No:
        return mb::IdNo;
    default:
        return mb::IdOk;
    }
}

} // namespace rozpakuj
