#pragma once

#include "ui/AssistantPage.h"

class QPlainTextEdit;

namespace rozpakuj::errorreport {

// "Szczegóły błędu": what the user was doing, a required 9-line memo; skippable.
class DetailsForm : public AssistantPage {
    Q_OBJECT
public:
    explicit DetailsForm(QWidget* parent = nullptr);

    [[nodiscard]] QString heading() const override;
    [[nodiscard]] bool canSkip() const override { return true; }
    [[nodiscard]] bool isComplete() const override;
    void enter(const AssistantState& state) override;
    void keep(AssistantState& state) const override;
    void contribute(AssistantResult& result) override;

private:
    QPlainTextEdit* memo_ = nullptr;
};

} // namespace rozpakuj::errorreport
