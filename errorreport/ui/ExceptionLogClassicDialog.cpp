/*
 * Builds the first dialog for an exception, with a white heading band above a body that holds the
 * message, the terminate box, two invitation lines, an optional details link and the shared button
 * row. The dialog ends through done() with an ExceptionLogDialogCode: the buttons give Send or
 * DontSend, and the link gives Details when it is clicked or when Enter is pressed on it. The
 * event filter is installed only on the link, and detailsLink_ stays null when
 * settings.detailsLink is off, so the filter's test never matches then. terminateTicked is read
 * after exec returns, while the dialog still exists.
 */
#include "ui/ExceptionLogClassicDialog.h"

#include "ui/ExceptionLogDialogParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rozpakuj::errorreport {

namespace parts = exceptionlogdialogparts;

namespace {

// The logical edge in pixels requested from errorBitmap, so the icon is asked for at 32x32.
constexpr int BitmapSize = 32;
constexpr int DialogWidth = 480;
// The link's only href, which the linkActivated handler compares against, so only this anchor ends
// the dialog with Details.
constexpr auto DetailsHref = "details";

// The white band does not follow the palette's window colour on purpose: it
// sets the heading apart in every colour scheme, as the classic layout does.
QWidget* headingBand(const ExceptionLogSettings& settings, QWidget* parent) {
    auto* band = new QWidget(parent);
    band->setObjectName(QStringLiteral("HeadingBand"));
    // Without autoFillBackground the palette's Window colour is never painted and the band would
    // not show white.
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(palette);

    auto* bitmap = new QLabel(band);
    bitmap->setObjectName(QStringLiteral("ErrorBitmap"));
    // The band is passed so that the style lookup and the device pixel ratio come from a widget
    // inside this dialog.
    bitmap->setPixmap(parts::errorBitmap(*band, BitmapSize));
    auto* heading = new QLabel(settings.text(ExcLogText::ClassicHeading), band);
    heading->setObjectName(QStringLiteral("Heading"));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(bitmap, 0, Qt::AlignTop);
    // Stretch 1 gives the heading the spare width to wrap into, while the bitmap keeps its size at
    // the top.
    row->addWidget(heading, 1);
    return band;
}

QLabel* detailsLink(const ExceptionLogSettings& settings, QWidget* parent) {
    // Both texts are HTML-escaped before they are joined, so a < or & in the settings shows as
    // text; only the anchor itself is markup.
    const QString html =
        settings.text(ExcLogText::DetailsLinkLead).toHtmlEscaped() +
        QStringLiteral(" <a href=\"%1\" style=\"text-decoration: underline\">%2</a>")
            .arg(QLatin1String(DetailsHref),
                 settings.text(ExcLogText::DetailsLinkAction).toHtmlEscaped());
    auto* link = new QLabel(html, parent);
    link->setObjectName(QStringLiteral("DetailsLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // StrongFocus lets Tab reach the link, which the Enter handling in eventFilter needs.
    link->setFocusPolicy(Qt::StrongFocus);
    return link;
}

} // namespace

ExceptionLogClassicDialog::ExceptionLogClassicDialog(const ExceptionLogSettings& settings,
                                                     const QString& message,
                                                     bool showTerminateCheckBox, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ExceptionLogClassicDialog"));
    setWindowTitle(settings.text(ExcLogText::ClassicCaption));

    // Has no parent until it is added to outer below; its 12-pixel margins pad the body, while
    // outer has none so the band spans edge to edge.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->addWidget(parts::messageField(message, this));
    // The box is created even when hidden, so terminate_ is never null for terminateTicked.
    terminate_ = parts::terminateCheck(settings, showTerminateCheckBox, this);
    body->addWidget(terminate_);
    auto* invite1 = new QLabel(settings.text(ExcLogText::InviteLine1), this);
    invite1->setObjectName(QStringLiteral("InviteLine1"));
    invite1->setWordWrap(true);
    auto* invite2 = new QLabel(settings.text(ExcLogText::InviteLine2), this);
    invite2->setObjectName(QStringLiteral("InviteLine2"));
    invite2->setWordWrap(true);
    body->addSpacing(4);
    body->addWidget(invite1);
    body->addWidget(invite2);
    if (settings.detailsLink) {
        QLabel* link = detailsLink(settings, this);
        // With this as the context object, the connection is dropped when the dialog is destroyed.
        connect(link, &QLabel::linkActivated, this, [this](const QString& href) {
            if (href == QLatin1String(DetailsHref))
                done(static_cast<int>(ExceptionLogDialogCode::Details));
        });
        // Enter on the focused link opens the details, as a click does; the
        // label would let it through to the dialog's default button (send).
        link->installEventFilter(this);
        detailsLink_ = link;
        body->addWidget(link);
    }
    body->addSpacing(8);
    // buttonRow already connects both buttons to done(); only the layout and send are needed here.
    const parts::ButtonRow buttons = parts::buttonRow(settings, this);
    body->addLayout(buttons.layout);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(headingBand(settings, this));
    outer->addLayout(body);

    // The minimum width is set before adjustSize, so the wrapped labels take their heights at 480
    // pixels or wider.
    setMinimumWidth(DialogWidth);
    adjustSize();
    // Focus goes to send only after all widgets exist; otherwise a later widget could take it.
    buttons.send->setFocus();
}

bool ExceptionLogClassicDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the link are handled; every other event and object goes to the base
    // class.
    if (watched == detailsLink_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            done(static_cast<int>(ExceptionLogDialogCode::Details));
            // Returning true consumes the key so that it never reaches the default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ExceptionLogClassicDialog::terminateTicked() const {
    // The classic dialog never ticks the box in code, so a hidden box yields false.
    return terminate_->isChecked();
}

} // namespace rozpakuj::errorreport
