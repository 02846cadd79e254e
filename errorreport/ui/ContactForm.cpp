/*
 * The contact page of the send assistant, with a name field, an e-mail field and a "remember" box.
 * Only the e-mail decides whether the page is complete; the name may stay empty. enter() fills the
 * fields from the remembered contact on the first visit, or from the kept state later. keep()
 * saves what was typed, and contribute() puts the trimmed values into the result and stores or
 * forgets the remembered contact.
 */
#include "ui/ContactForm.h"

#include "crashreport/ContactMemory.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace rozpakuj::errorreport {

ContactForm::ContactForm(QWidget* parent) : AssistantPage(parent) {
    setObjectName(QStringLiteral("ContactForm"));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("NameEdit"));
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("EmailEdit"));
    remember_ = new QCheckBox(QStringLiteral("zapamiętaj mnie"));
    remember_->setObjectName(QStringLiteral("MemCheck"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Twoje imię i nazwisko:")));
    layout->addWidget(name_);
    layout->addSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("Twój e-maill:")));
    layout->addWidget(email_);
    layout->addSpacing(6);
    layout->addWidget(remember_);
    layout->addStretch();

    // Each edit marks the field again and signals, so the assistant can re-check whether
    // "Kontynuuj" may be pressed.
    connect(email_, &QLineEdit::textChanged, this, [this] {
        markEmail();
        Q_EMIT completeChanged();
    });
}

QString ContactForm::heading() const {
    return QStringLiteral("Informacje kontaktowe");
}

bool ContactForm::isPlausibleEmail(const QString& text) {
    static const QRegularExpression address(QStringLiteral(R"(^[^@\s]+@[^@\s.]+(\.[^@\s.]+)+$)"));
    return address.match(text).hasMatch();
}

bool ContactForm::isComplete() const {
    return isPlausibleEmail(email_->text());
}

void ContactForm::markEmail() {
    // Marked invalid while not empty and not plausible; an empty field is
    // simply required.
    const bool invalid = !email_->text().isEmpty() && !isPlausibleEmail(email_->text());
    // The flag and the background are both set here and cleared together when the address becomes
    // valid or empty.
    email_->setProperty("invalid", invalid);
    email_->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffd8d8; }")
                                  : QString());
}

void ContactForm::enter(const AssistantState& state) {
    // This is reset on each entry and set only when a remembered contact fills the page on the
    // first visit.
    focusContinue_ = false;
    if (!state.contactVisited) {
        if (const auto remembered = ContactMemory::load()) {
            name_->setText(remembered->name);
            email_->setText(remembered->email);
            remember_->setChecked(true);
            focusContinue_ = true;
        }
    } else {
        name_->setText(state.name);
        email_->setText(state.email);
        remember_->setChecked(state.remember);
    }
    markEmail();
    // The focus goes to the e-mail field when the name is filled but the e-mail is empty;
    // otherwise it goes to the name field.
    if (!focusContinue_)
        (email_->text().isEmpty() && !name_->text().isEmpty() ? email_ : name_)->setFocus();
}

void ContactForm::keep(AssistantState& state) const {
    state.contactVisited = true;
    state.name = name_->text();
    state.email = email_->text();
    state.remember = remember_->isChecked();
}

void ContactForm::contribute(AssistantResult& result) {
    // The result gets trimmed values, while memory stores the text as typed. An unchecked box also
    // forgets any contact remembered earlier.
    result.entries.contactName = name_->text().trimmed();
    result.entries.contactEmail = email_->text().trimmed();
    if (remember_->isChecked())
        ContactMemory::store({name_->text(), email_->text()});
    else
        ContactMemory::forget();
}

} // namespace rozpakuj::errorreport
