#pragma once

#include "crashreport/CrashDialogRecord.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace rozpakuj::errorreport {

// The crash reporter's full error dialog, drawn from a record alone (so a
// helper process can show it too). It first opens small; "pokaż raport
// błędu" ends exec() with ShowReportCode, and the caller opens it again with
// setExpanded(true): enlarged, resizable, with the report pane. exec()
// otherwise returns choiceCode() of how it was left; Escape and the close
// button continue when the program can go on, otherwise close.
class CrashDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int ShowReportCode = 200;
    [[nodiscard]] static int choiceCode(CrashDialogChoice choice) { return 100 + int(choice); }
    [[nodiscard]] static CrashDialogChoice choiceOf(int code) {
        return CrashDialogChoice(code - 100);
    }

    explicit CrashDialog(CrashDialogRecord record, QWidget* parent = nullptr);

    [[nodiscard]] const CrashDialogRecord& record() const { return record_; }
    // New report parts; the pane fills in what became ready.
    void setRecord(CrashDialogRecord record);
    void setExpanded(bool expanded);
    [[nodiscard]] QPushButton* button(CrashButton id) const { return buttons_.value(id); }

    void reject() override;

Q_SIGNALS:
    void sendRequested();
    // Ctrl+C: the report once the pane is shown, the exception's message before.
    void copyRequested(bool reportPaneShown);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillTabs();
    [[nodiscard]] static QWidget* pageFor(const CrashReportTab& tab);
    [[nodiscard]] CrashDialogChoice escapeChoice() const;

    CrashDialogRecord record_;
    bool expanded_ = false;
    bool beeped_ = false;
    QHash<CrashButton, QPushButton*> buttons_;
    QPushButton* defaultButton_ = nullptr;
    QTabWidget* tabs_ = nullptr;
};

} // namespace rozpakuj::errorreport
