#include "TButton.h"

#include <QKeyEvent>

namespace rozpakuj {

void TButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || modifiers != Qt::NoModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key repeats: one press is one click, or the key would start a
    // second restore as soon as the first one's box is closed.
    if (!event->isAutoRepeat())
        click();
}

} // namespace rozpakuj
