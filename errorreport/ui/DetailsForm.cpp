/*
 * A page of the send assistant with one memo. enter loads it from the state, keep writes it back
 * to the state, and contribute puts it into the result's entries. The page is complete once the
 * memo holds any text other than blanks.
 */
#include "ui/DetailsForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace rozpakuj::errorreport {

DetailsForm::DetailsForm(QWidget* parent) : AssistantPage(parent) {
    setObjectName(QStringLiteral("DetailsForm"));
    memo_ = new QPlainTextEdit;
    memo_->setObjectName(QStringLiteral("DetailsMemo"));
    // Tab moves the focus to the next control instead of typing a tab.
    memo_->setTabChangesFocus(true);
    const QFontMetrics metrics(memo_->font());
    const QMargins margins = memo_->contentsMargins();
    // For example, with a line spacing of 16, a document margin of 4, no contents margins and a
    // frame of 1, the height is 144 + 8 + 0 + 2 = 154.
    memo_->setFixedHeight(metrics.lineSpacing() * 9 + int(2 * memo_->document()->documentMargin()) +
                          margins.top() + margins.bottom() + 2 * memo_->frameWidth());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("co robiłeś, gdy wystąpił błąd?")));
    layout->addWidget(memo_);
    layout->addStretch();
    // The assistant rechecks isComplete on every edit.
    connect(memo_, &QPlainTextEdit::textChanged, this, &DetailsForm::completeChanged);
}

QString DetailsForm::heading() const {
    return QStringLiteral("Szczegóły błędu");
}

bool DetailsForm::isComplete() const {
    return !memo_->toPlainText().trimmed().isEmpty();
}

void DetailsForm::enter(const AssistantState& state) {
    memo_->setPlainText(state.details);
    memo_->setFocus();
}

void DetailsForm::keep(AssistantState& state) const {
    state.details = memo_->toPlainText();
}

void DetailsForm::contribute(AssistantResult& result) {
    result.entries.details = memo_->toPlainText();
}

} // namespace rozpakuj::errorreport
