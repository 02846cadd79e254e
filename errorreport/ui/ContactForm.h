#pragma once

#include "ui/AssistantPage.h"

class QCheckBox;
class QLineEdit;

namespace rozpakuj::errorreport {

// "Informacje kontaktowe": name, required e-mail address, "zapamiętaj mnie".
class ContactForm : public AssistantPage {
    Q_OBJECT
public:
    explicit ContactForm(QWidget* parent = nullptr);

    [[nodiscard]] QString heading() const override;
    [[nodiscard]] bool canSkip() const override { return false; }
    [[nodiscard]] bool isComplete() const override;
    [[nodiscard]] bool focusContinue() const override { return focusContinue_; }
    void enter(const AssistantState& state) override;
    void keep(AssistantState& state) const override;
    void contribute(AssistantResult& result) override;

    // A plausible address: one "@", something before it, a dotted domain
    // after it, no blanks.
    [[nodiscard]] static bool isPlausibleEmail(const QString& text);

private:
    void markEmail();

    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* remember_ = nullptr;
    bool focusContinue_ = false;
};

} // namespace rozpakuj::errorreport
