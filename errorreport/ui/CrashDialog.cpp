/*
 * Builds the crash dialog from a CrashDialogRecord: the icon and message at the top, a column
 * holding only the record's visible buttons, and a hidden tab pane for the report. Leaving buttons
 * end exec() with choiceCode values or ShowReportCode, while Send and Ctrl+C only emit signals.
 * setRecord swaps the record and, only while the pane is expanded, rebuilds the tab pages that
 * changed. setExpanded shows the pane and lifts the fixed size set by the constructor. The tab
 * pages are created through pageFor.
 */
#include "ui/CrashDialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rozpakuj::errorreport {

namespace {

// Maps a button id to its object name and standard icon. The order of Looks is the top-to-bottom
// order of the column.
struct ButtonLook {
    CrashButton id;
    const char* objectName;
    QStyle::StandardPixmap image;
};

// Save and print are never shown here; they have no look.
constexpr ButtonLook Looks[] = {
    {CrashButton::Send, "SendButton", QStyle::SP_ArrowForward},
    {CrashButton::ShowReport, "ShowReportButton", QStyle::SP_FileDialogDetailedView},
    {CrashButton::Continue, "ContinueButton", QStyle::SP_MediaPlay},
    {CrashButton::Restart, "RestartButton", QStyle::SP_BrowserReload},
    {CrashButton::Close, "CloseButton", QStyle::SP_DialogCloseButton},
};

// The Disabled-mode pixmap at 16 px is used for the Normal mode as well, so the icon stays grey in
// both modes.
QIcon unavailable(const QIcon& icon) {
    // The same image greyed out, in every mode, so it reads as unavailable.
    const QPixmap grey = icon.pixmap(16, QIcon::Disabled);
    QIcon result;
    result.addPixmap(grey, QIcon::Normal);
    result.addPixmap(grey, QIcon::Disabled);
    return result;
}

QWidget* textView(const QString& text) {
    auto* view = new QPlainTextEdit(text);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Ctrl+C belongs to the dialog: it copies the whole report.
    view->setFocusPolicy(Qt::NoFocus);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return view;
}

// Builds a flat two-column list with one row per field, name then value. The first column is sized
// to its contents.
QWidget* fieldsView(const QList<ReportField>& fields) {
    auto* view = new QTreeWidget;
    view->setColumnCount(2);
    view->setHeaderLabels({QStringLiteral("description"), QStringLiteral("value")});
    view->setRootIsDecorated(false);
    view->setFocusPolicy(Qt::NoFocus);
    for (const ReportField& field : fields)
        view->addTopLevelItem(new QTreeWidgetItem({field.name, field.value}));
    view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return view;
}

} // namespace

CrashDialog::CrashDialog(CrashDialogRecord record, QWidget* parent)
    : QDialog(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("CrashDialog"));
    setWindowTitle(record_.title);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("ErrorIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    auto* text = new QLabel(record_.text);
    text->setObjectName(QStringLiteral("MessageLabel"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setMinimumWidth(300);
    text->setMinimumHeight(48);

    auto* buttonColumn = new QVBoxLayout;
    // A button is skipped when the record has no entry for it or marks it invisible. buttons_
    // therefore holds only shown buttons, and every later buttons_.value() lookup may return
    // nullptr, which is why each connect is guarded.
    for (const ButtonLook& look : Looks) {
        const CrashDialogRecord::Button* b = record_.button(look.id);
        if (b == nullptr || !b->visible)
            continue;
        auto* button = new QPushButton(style()->standardIcon(look.image), b->caption);
        button->setObjectName(QString::fromLatin1(look.objectName));
        button->setIconSize(QSize(16, 16));
        buttonColumn->addWidget(button);
        buttons_.insert(look.id, button);
    }
    buttonColumn->addStretch();

    // The icon and the text side by side at the top, the buttons beside them.
    auto* message = new QHBoxLayout;
    message->addWidget(icon, 0, Qt::AlignTop);
    message->addSpacing(8);
    message->addWidget(text, 1);
    auto* messageColumn = new QVBoxLayout;
    messageColumn->addLayout(message);
    messageColumn->addStretch();
    auto* top = new QHBoxLayout;
    top->addLayout(messageColumn, 1);
    top->addSpacing(12);
    top->addLayout(buttonColumn);

    tabs_ = new QTabWidget;
    tabs_->setObjectName(QStringLiteral("ReportTabs"));
    tabs_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tabs_, 1);
    // SetFixedSize pins the dialog to its layout's size hint, so while the tabs are hidden it
    // shrinks to the top part. setExpanded undoes this.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    if (auto* send = buttons_.value(CrashButton::Send))
        connect(send, &QPushButton::clicked, this, &CrashDialog::sendRequested);
    if (auto* show = buttons_.value(CrashButton::ShowReport))
        connect(show, &QPushButton::clicked, this, [this] { done(ShowReportCode); });
    for (const auto choice :
         {CrashDialogChoice::Continue, CrashDialogChoice::Restart, CrashDialogChoice::Close}) {
        // For example, Restart maps to CrashButton::Restart, and a click then ends exec() with 100
        // + int(CrashDialogChoice::Restart).
        const CrashButton id = choice == CrashDialogChoice::Continue  ? CrashButton::Continue
                               : choice == CrashDialogChoice::Restart ? CrashButton::Restart
                                                                      : CrashButton::Close;
        if (auto* button = buttons_.value(id))
            connect(button, &QPushButton::clicked, this,
                    [this, choice] { done(choiceCode(choice)); });
    }
    if (auto* cont = buttons_.value(CrashButton::Continue); cont && !record_.canContinue) {
        cont->setEnabled(false);
        cont->setIcon(unavailable(cont->icon()));
    }
    // Enter presses the focused button; the default one answers it only while
    // no other button has the focus. A button that is not auto-default would
    // pass its Enter on to the default one (the send assistant).
    for (QPushButton* button : std::as_const(buttons_))
        button->setAutoDefault(true);
    // The record's focused button is used when it was shown, otherwise Send. When neither is
    // shown, there is no default button and no focus is set.
    const auto focused = CrashButton(record_.focusedButton);
    defaultButton_ = buttons_.value(focused, buttons_.value(CrashButton::Send));
    if (defaultButton_) {
        defaultButton_->setDefault(true);
        defaultButton_->setFocus();
    }

    auto* copy = new QShortcut(QKeySequence::Copy, this);
    // The signal carries expanded_ so that the receiver decides between the exception message and
    // the full report.
    connect(copy, &QShortcut::activated, this, [this] { Q_EMIT copyRequested(expanded_); });
}

void CrashDialog::setRecord(CrashDialogRecord record) {
    // The old tabs are copied before the move because the comparisons below need them.
    const QList<CrashReportTab> before = record_.tabs;
    record_ = std::move(record);
    // While collapsed, nothing is rebuilt: setExpanded fills the pane from the current record.
    if (!expanded_ || before == record_.tabs)
        return;
    const auto sameTitles = [&] {
        // The widget's tab count must match too, so that the index i used below is valid in tabs_.
        if (before.size() != record_.tabs.size() || tabs_->count() != before.size())
            return false;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (before[i].title != record_.tabs[i].title)
                return false;
        return true;
    };
    if (!sameTitles()) {
        fillTabs();
        return;
    }
    // A part became ready: only its page changes, the one being read stays.
    const int current = tabs_->currentIndex();
    // Each changed page is replaced at the same index. The current index is restored afterwards
    // because removing the current tab moves it.
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] == record_.tabs[i])
            continue;
        QWidget* old = tabs_->widget(int(i));
        tabs_->removeTab(int(i));
        delete old; // owned by the tab widget until removed
        tabs_->insertTab(int(i), pageFor(record_.tabs[i]), record_.tabs[i].title);
    }
    tabs_->setCurrentIndex(current);
}

QWidget* CrashDialog::pageFor(const CrashReportTab& tab) {
    // A part that is not ready shows the pending text, the "general" tab shows its fields as a
    // list, and any other tab shows its text. The title doubles as the page's object name.
    QWidget* page = !tab.ready ? textView(QString::fromLatin1(CrashDialogRecord::PendingText))
                    : tab.title == u"general" ? fieldsView(tab.fields)
                                              : textView(tab.text);
    page->setObjectName(tab.title);
    return page;
}

void CrashDialog::setExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    if (auto* show = buttons_.value(CrashButton::ShowReport)) {
        // Its focus would pass to the next button (restart): a second Enter
        // must not end the program.
        const bool hadFocus = focusWidget() == show;
        show->setVisible(!expanded);
        if (hadFocus && defaultButton_)
            defaultButton_->setFocus();
    }
    tabs_->setVisible(expanded);
    // Switching off the fixed-size constraint, clearing the maximum that it set, and adding a size
    // grip make the enlarged dialog resizable from 760×560 down to 480×360.
    if (expanded) {
        fillTabs();
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        setMinimumSize(480, 360);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizeGripEnabled(true);
        resize(760, 560);
    }
}

void CrashDialog::fillTabs() {
    // On the first fill the index is -1, so no tab is restored. Otherwise the reader stays on the
    // same tab when it still exists.
    const int current = tabs_->currentIndex();
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        delete page; // owned by the tab widget until removed
    }
    for (const CrashReportTab& tab : std::as_const(record_.tabs))
        tabs_->addTab(pageFor(tab), tab.title);
    if (current >= 0 && current < tabs_->count())
        tabs_->setCurrentIndex(current);
}

CrashDialogChoice CrashDialog::escapeChoice() const {
    return record_.canContinue ? CrashDialogChoice::Continue : CrashDialogChoice::Close;
}

// Escape and the close button reach QDialog::reject, so this makes them end exec() with a choice
// code rather than QDialog::Rejected.
void CrashDialog::reject() {
    done(choiceCode(escapeChoice()));
}

// The same dialog object is shown again after ShowReportCode, which is why beeped_ is kept on the
// object.
void CrashDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing beeps; the enlarged one comes quietly.
    if (!beeped_) {
        beeped_ = true;
        QApplication::beep();
    }
}

} // namespace rozpakuj::errorreport
