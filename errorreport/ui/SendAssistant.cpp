/*
 * A modal dialog that shows report pages one at a time in a stacked widget, in the order of the
 * given names. On entry showPage() loads each page from the shared AssistantState. Leaving a page
 * by "Kontynuuj" or "Pomiń" writes its typed values back into that state; only "Kontynuuj" lets
 * the page add to the outcome. The last page then accepts the dialog. Cancelling or closing also
 * writes the open page's values back before rejecting, and each page's completeChanged signal
 * re-enables the buttons.
 */
#include "ui/SendAssistant.h"

#include "ui/ContactForm.h"
#include "ui/DetailsForm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace rozpakuj::errorreport {

// state_ is a reference, so the caller's AssistantState must outlive the dialog.
SendAssistant::SendAssistant(const QString& title, const QStringList& pageNames,
                             AssistantState& state, QImage screenshot, QString workingFolder,
                             ScrShotForm::OpenImage openImage, QWidget* parent)
    : QDialog(parent), state_(state) {
    setObjectName(QStringLiteral("SendAssistant"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    // The outcome starts from the given screenshot and the attach choice already in the state;
    // pages left by "Kontynuuj" add to it through contribute().
    result_.screenshot = screenshot;
    result_.attachScreenshot = state.attachScreenshot;

    heading_ = new QLabel;
    heading_->setObjectName(QStringLiteral("Heading"));
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading_->setFont(bold);

    stack_ = new QStackedWidget;
    for (const QString& name : pageNames) {
        AssistantPage* page = nullptr;
        if (name == u"ContactForm")
            page = new ContactForm;
        else if (name == u"DetailsForm")
            page = new DetailsForm;
        else if (name == u"ScrShotForm")
            page = new ScrShotForm(screenshot, workingFolder, openImage);
        // Unknown names are dropped, so pages_ can be shorter than pageNames, or even empty.
        if (page == nullptr)
            continue; // a page this program does not have
        stack_->addWidget(page);
        pages_.append(page);
        // A page whose entries become complete or incomplete re-enables or disables "Kontynuuj" at
        // once.
        connect(page, &AssistantPage::completeChanged, this, &SendAssistant::updateButtons);
    }

    continue_ = new QPushButton(QStringLiteral("Kontynuuj"));
    continue_->setObjectName(QStringLiteral("ContinueButton"));
    continue_->setDefault(true);
    skip_ = new QPushButton(QStringLiteral("Pomiń"));
    skip_->setObjectName(QStringLiteral("SkipButton"));
    cancel_ = new QPushButton(QStringLiteral("Anuluj"));
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    // Enter presses the focused button (continue only while no other has the
    // focus): a focused cancel must not send.
    for (QPushButton* button : {continue_, skip_, cancel_})
        button->setAutoDefault(true);
    connect(continue_, &QPushButton::clicked, this, [this] { leave(true); });
    connect(skip_, &QPushButton::clicked, this, [this] { leave(false); });
    connect(cancel_, &QPushButton::clicked, this, &SendAssistant::reject);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(continue_);
    buttons->addWidget(skip_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(stack_, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // showPage() indexes pages_ directly, so it is called only when at least one page exists.
    if (!pages_.isEmpty())
        showPage(0);
}

SendAssistant::~SendAssistant() = default;

AssistantPage* SendAssistant::currentPage() const {
    return qobject_cast<AssistantPage*>(stack_->currentWidget());
}

void SendAssistant::showPage(int index) {
    AssistantPage* page = pages_[index];
    stack_->setCurrentWidget(page);
    heading_->setText(page->heading());
    // The page is entered before updateButtons() so that isComplete() already sees the values
    // loaded from the state.
    page->enter(state_);
    updateButtons();
    if (page->focusContinue())
        continue_->setFocus();
}

void SendAssistant::updateButtons() {
    AssistantPage* page = currentPage();
    // currentPage() is null when no page exists, and both buttons then stay disabled.
    continue_->setEnabled(page != nullptr && page->isComplete());
    skip_->setEnabled(page != nullptr && page->canSkip());
}

void SendAssistant::leave(bool byContinue) {
    AssistantPage* page = currentPage();
    if (page == nullptr)
        return;
    // An incomplete page stays where it is and nothing is kept or contributed.
    if (byContinue && !page->isComplete())
        return;
    // Typed values are kept on both continue and skip, so going back through the assistant later
    // shows them again; only continue counts them in the result.
    page->keep(state_);
    if (byContinue)
        page->contribute(result_);
    if (auto* shot = qobject_cast<ScrShotForm*>(page))
        shot->close();
    // The next page follows by position in pages_; leaving the last one accepts the dialog.
    const int next = pages_.indexOf(page) + 1;
    if (next < pages_.size())
        showPage(next);
    else
        accept();
}

void SendAssistant::keepTyped() {
    if (AssistantPage* page = currentPage())
        page->keep(state_);
}

// Both "Anuluj" and closing the window end here, so typed values survive a cancel too.
void SendAssistant::reject() {
    if (AssistantPage* page = currentPage()) {
        page->keep(state_);
        if (auto* shot = qobject_cast<ScrShotForm*>(page))
            shot->close();
    }
    QDialog::reject();
}

} // namespace rozpakuj::errorreport
