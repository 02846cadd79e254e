/*
 * take() grabs the program's active window and falls back to desktop() when there is none, the
 * grab comes back null, there is no QApplication or isUiThread() is false. desktop() paints every
 * screen at its place in one image as large as the union of their geometries. It returns a null
 * image when it cannot run or no screen could be grabbed.
 */
#include "ui/Screenshot.h"

#include "ui/Log.h"

#include "core/UiThread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace rozpakuj::errorreport {

QImage Screenshot::take() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !isUiThread())
        return desktop();
    if (QWidget* window = QApplication::activeWindow()) {
        const QImage image = window->grab().toImage();
        if (!image.isNull())
            return image;
    }
    return desktop();
}

QImage Screenshot::desktop() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr || !isUiThread())
        return {};
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        qCDebug(uiLog) << "no screen to take a picture of";
        return {};
    }
    QRect area;
    for (const QScreen* screen : screens)
        area = area.united(screen->geometry());
    if (area.isEmpty())
        return {};
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    bool grabbedAny = false;
    for (QScreen* screen : screens) {
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull())
            continue;
        // Logical geometry: a screen grab comes in device pixels.
        const QRect target = screen->geometry().translated(-area.topLeft());
        painter.drawPixmap(target, shot);
        grabbedAny = true;
    }
    painter.end();
    // Null unless at least one screen gave a picture.
    return grabbedAny ? image : QImage();
}

} // namespace rozpakuj::errorreport
