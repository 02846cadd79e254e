#pragma once

#include "settings/ExceptionLogSettings.h"

#include <QDialog>

class QCheckBox;

namespace rozpakuj::errorreport {

// The dialog first shown for a handled exception: a white band with the error
// bitmap and heading, the message, the terminate box when asked for, the
// invitation to send, the details link and the two buttons. Ends with an
// ExceptionLogDialogCode.
class ExceptionLogClassicDialog : public QDialog {
    Q_OBJECT
public:
    ExceptionLogClassicDialog(const ExceptionLogSettings& settings, const QString& message,
                              bool showTerminateCheckBox, QWidget* parent = nullptr);

    [[nodiscard]] bool terminateTicked() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCheckBox* terminate_ = nullptr;
    QObject* detailsLink_ = nullptr;
};

} // namespace rozpakuj::errorreport
