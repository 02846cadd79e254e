/*
 * Converts an image to an 8-bit indexed palette and encodes it as PNG, either in memory or into a
 * file; each step passes a failure on as a null image, empty bytes or false.
 */
#include "mail/PaletteImage.h"

#include <QBuffer>
#include <QSaveFile>

namespace rozpakuj::errorreport {

QImage PaletteImage::toPalette(const QImage& image) {
    if (image.isNull())
        return {};
    // Indexed8 holds at most 256 colours; dithering keeps gradients readable.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
}

QByteArray PaletteImage::pngBytes(const QImage& image) {
    const QImage indexed = toPalette(image);
    if (indexed.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The PNG is written into `bytes` through this buffer; an empty result tells savePng() that
    // nothing was produced.
    buffer.open(QIODevice::WriteOnly);
    if (!indexed.save(&buffer, "PNG"))
        return {};
    return bytes;
}

bool PaletteImage::savePng(const QImage& image, const QString& path) {
    const QByteArray bytes = pngBytes(image);
    if (bytes.isEmpty())
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace rozpakuj::errorreport
