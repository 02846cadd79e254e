#pragma once

#include "report/Report.h"
#include "settings/ExceptionLogSettings.h"

#include <QDialog>

class QCheckBox;

namespace rozpakuj::errorreport {

// The dialog the details link opens: the message, the terminate box when asked
// for, the report on six pages (General, Call Stack, Modules, Processes,
// Assembler, CPU) and the two buttons. Ends with an ExceptionLogDialogCode.
class ExceptionLogDetailedDialog : public QDialog {
    Q_OBJECT
public:
    ExceptionLogDetailedDialog(const ExceptionLogSettings& settings, const QString& message,
                               bool showTerminateCheckBox, bool terminateTicked,
                               const Report& report, QWidget* parent = nullptr);

    [[nodiscard]] bool terminateTicked() const;

private:
    QCheckBox* terminate_ = nullptr;
};

} // namespace rozpakuj::errorreport
