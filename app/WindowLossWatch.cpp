/*
 * Watches native XCB events for the whole time it is installed on the application. A destroy
 * notification naming the watched widget's own native window raises SIGTERM, so the program ends
 * through its SIGTERM handling. It never consumes an event.
 */
#include "WindowLossWatch.h"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <csignal>

namespace rozpakuj {

WindowLossWatch::WindowLossWatch(const QWidget& window) : window_(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLossWatch::~WindowLossWatch() {
    // Removal is skipped once the application object is already gone.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowLossWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking drops the high bit, which marks events sent by another client, so sent and server
    // events match alike.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Qt destroys its own windows only after the widget has let go of its id.
    if (window_.internalWinId() != 0 && destroyed->window == xcb_window_t(window_.internalWinId()))
        std::raise(SIGTERM);
    return false;
}

} // namespace rozpakuj
