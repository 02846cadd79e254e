#pragma once

#include "core/MessageBoxStyle.h"

#include <QString>

class QWidget;

namespace rozpakuj {

// The program's two message boxes.
class MessageBoxes {
public:
    // Plain box: caption is the application title, no icon, one "OK" that is
    // both default and cancel, text wrapped at half the screen width, centred
    // on the screen. Returns when the box is closed.
    static void showMessage(const QString& text);

    // System box: text, caption and style flags (mb::) from the caller; owned
    // by `owner`, else the active window. Returns the mb:: code of the chosen button.
    static int messageBox(const QString& text, const QString& caption, unsigned style,
                          QWidget* owner = nullptr);
};

} // namespace rozpakuj
