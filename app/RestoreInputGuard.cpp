/*
 * An application-wide event filter that drops user input aimed at one window for as long as the
 * guard exists. Construction installs it on qApp and destruction removes it, so its lifetime is
 * the span of blocking. Only input events addressed to widgets of that window are swallowed. Other
 * windows, the close button, and Tab or Backtab keys pass through.
 */
#include "RestoreInputGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace rozpakuj {
namespace {

// Only these event types count as input; paint, resize, focus, timer and every other type always
// pass.
bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Tab and Backtab pass so focus can travel to the close button; Space on that button passes
// because the button itself is exempt.
bool isFocusKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

RestoreInputGuard::RestoreInputGuard(const QWidget& window, const QWidget& closeButton)
    : window_(window), closeButton_(closeButton) {
    qApp->installEventFilter(this);
}

RestoreInputGuard::~RestoreInputGuard() {
    qApp->removeEventFilter(this);
}

bool RestoreInputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!isInput(event->type()) || !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    // widget->window() is the top-level widget, so a box opened meanwhile counts as a different
    // window and still gets its input.
    if (widget->window() != &window_ || widget == &closeButton_ || isFocusKey(event))
        return false;
    // Returning true consumes the event; it is dropped, not queued for later.
    return true;
}

} // namespace rozpakuj
