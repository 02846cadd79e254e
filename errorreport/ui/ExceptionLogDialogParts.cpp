#include "ui/ExceptionLogDialogParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace rozpakuj::errorreport::exceptionlogdialogparts {

namespace {

QPixmap drawnErrorBitmap(int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(1, 1, size - 2, size - 2);
    p.setPen(QPen(QColor(0x9c, 0x1c, 0x1c), 1));
    p.setBrush(QColor(0xd9, 0x2b, 0x2b));
    p.drawEllipse(disc);
    const qreal inset = size * 0.32;
    p.setPen(QPen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    p.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return pixmap;
}

} // namespace

QPixmap errorBitmap(const QWidget& widget, int size) {
    const QIcon icon =
        widget.style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &widget);
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(QSize(size, size));
    if (pixmap.isNull())
        pixmap = drawnErrorBitmap(size, widget.devicePixelRatioF());
    return pixmap;
}

QPlainTextEdit* messageField(const QString& message, QWidget* parent) {
    auto* field = new QPlainTextEdit(message, parent);
    field->setObjectName(QStringLiteral("MessageField"));
    field->setReadOnly(true);
    // Selectable so the user can copy the message; Tab leaves the field
    // instead of being swallowed by it.
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field->setTabChangesFocus(true);
    // A few lines high in both dialogs; a longer message scrolls, so the
    // detailed dialog's room goes to its pages.
    constexpr int Lines = 4;
    const QFontMetrics fm(field->font());
    const int margins = 2 * (field->frameWidth() + qRound(field->document()->documentMargin()));
    field->setFixedHeight(fm.lineSpacing() * Lines + margins);
    return field;
}

QCheckBox* terminateCheck(const ExceptionLogSettings& settings, bool shown, QWidget* parent) {
    auto* check = new QCheckBox(settings.text(ExcLogText::TerminateCheck), parent);
    check->setObjectName(QStringLiteral("TerminateCheck"));
    check->setVisible(shown);
    return check;
}

ButtonRow buttonRow(const ExceptionLogSettings& settings, QDialog* dialog) {
    auto* send = new QPushButton(settings.text(ExcLogText::SendButton), dialog);
    send->setObjectName(QStringLiteral("SendButton"));
    send->setDefault(true);
    auto* dontSend = new QPushButton(settings.text(ExcLogText::DontSendButton), dialog);
    dontSend->setObjectName(QStringLiteral("DontSendButton"));
    // Enter presses the focused button; send answers it only while no other
    // button has the focus. A button that is not auto-default would pass its
    // Enter on to send, mailing a report the user declined.
    send->setAutoDefault(true);
    dontSend->setAutoDefault(true);
    QObject::connect(send, &QPushButton::clicked, dialog,
                     [dialog] { dialog->done(static_cast<int>(ExceptionLogDialogCode::Send)); });
    QObject::connect(dontSend, &QPushButton::clicked, dialog, [dialog] {
        dialog->done(static_cast<int>(ExceptionLogDialogCode::DontSend));
    });
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(send);
    row->addWidget(dontSend);
    return {row, send, dontSend};
}

QScreen* activeMonitor() {
    if (const QWidget* window = QApplication::activeWindow()) {
        if (QScreen* screen = window->screen())
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

void centreOn(QDialog* dialog, QScreen* screen) {
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), dialog->size());
    frame.moveCenter(area.center());
    dialog->move(frame.topLeft());
}

} // namespace rozpakuj::errorreport::exceptionlogdialogparts
