#pragma once

#include "settings/ExceptionLogSettings.h"

#include <QPixmap>
#include <QString>

class QCheckBox;
class QDialog;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScreen;
class QWidget;

namespace rozpakuj::errorreport {

// How the two exception log dialogs end (QDialog::done codes). Rejected is 0,
// so Esc and the close box need nothing of their own.
enum class ExceptionLogDialogCode : int {
    Escape = 0,
    Send = 1,
    DontSend = 2,
    Details = 3, // classic dialog only: open the detailed dialog in its place
};

// Pieces both exception log dialogs share, so they look and answer alike.
namespace exceptionlogdialogparts {

// The error bitmap: the style's critical-message icon, or a drawn one when the
// style has none (some minimal styles and platforms).
[[nodiscard]] QPixmap errorBitmap(const QWidget& widget, int size);

[[nodiscard]] QPlainTextEdit* messageField(const QString& message, QWidget* parent);

// Hidden unless `shown`; a hidden box is still created so both dialogs carry
// the same state.
[[nodiscard]] QCheckBox* terminateCheck(const ExceptionLogSettings& settings, bool shown,
                                        QWidget* parent);

struct ButtonRow {
    QHBoxLayout* layout = nullptr;
    QPushButton* send = nullptr;
    QPushButton* dontSend = nullptr;
};

// Send (default button) and do-not-send, right-aligned, ending `dialog` with
// the matching ExceptionLogDialogCode.
[[nodiscard]] ButtonRow buttonRow(const ExceptionLogSettings& settings, QDialog* dialog);

// The monitor that shows the active window; the primary one when no window is
// active. Taken once per exception, so the detailed dialog opens where the
// classic one was even though the active window changes in between.
[[nodiscard]] QScreen* activeMonitor();

// Places `dialog`, already at its size, at the centre of the available area of
// `screen`.
void centreOn(QDialog* dialog, QScreen* screen);

} // namespace exceptionlogdialogparts
} // namespace rozpakuj::errorreport
