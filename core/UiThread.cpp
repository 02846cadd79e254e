/*
 * Compares the calling thread with the application object's thread; false when no application
 * object exists.
 */
#include "core/UiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace rozpakuj {

bool isUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace rozpakuj
