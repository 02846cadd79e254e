#pragma once

#include "crashreport/CrashSession.h"
#include "ui/ScrShotForm.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace rozpakuj::errorreport {

class AssistantPage;

// The send assistant: its pages in the order given, each left by
// "Kontynuuj" (its entries count), "Pomiń" (it adds nothing) or "Anuluj"
// (nothing is sent). exec() is Accepted when the last page was left by
// "Kontynuuj" or "Pomiń"; the typed values go back into `state` either way.
class SendAssistant : public QDialog {
    Q_OBJECT
public:
    SendAssistant(const QString& title, const QStringList& pageNames, AssistantState& state,
                  QImage screenshot, QString workingFolder,
                  ScrShotForm::OpenImage openImage = ScrShotForm::defaultOpenImage(),
                  QWidget* parent = nullptr);
    ~SendAssistant() override;

    [[nodiscard]] const AssistantResult& outcome() const { return result_; }
    [[nodiscard]] AssistantPage* currentPage() const;
    // The open page's typed values go back into the state now, as when it is left.
    void keepTyped();

    void reject() override;

private:
    void showPage(int index);
    void leave(bool byContinue);
    void updateButtons();

    AssistantState& state_;
    AssistantResult result_;
    QList<AssistantPage*> pages_;
    QLabel* heading_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace rozpakuj::errorreport
