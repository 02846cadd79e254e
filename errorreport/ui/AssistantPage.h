#pragma once

#include "crashreport/CrashSession.h"

#include <QWidget>

namespace rozpakuj::errorreport {

// One page of the send assistant. The assistant shows the heading and the
// buttons; the page holds its fields and says when "Kontynuuj" may be pressed.
class AssistantPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    [[nodiscard]] virtual QString heading() const = 0;
    [[nodiscard]] virtual bool canSkip() const = 0;
    // False while a required field is empty or invalid.
    [[nodiscard]] virtual bool isComplete() const = 0;
    // True when "Kontynuuj" takes the focus as the page opens.
    [[nodiscard]] virtual bool focusContinue() const { return false; }

    // The page opens with the values typed before.
    virtual void enter(const AssistantState& state) = 0;
    // The page closes, however; its typed values are kept.
    virtual void keep(AssistantState& state) const = 0;
    // The page was left through "Kontynuuj": its entries go into the result.
    virtual void contribute(AssistantResult& result) = 0;

Q_SIGNALS:
    void completeChanged();
};

} // namespace rozpakuj::errorreport
