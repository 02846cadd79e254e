#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace rozpakuj::errorreport {

// A screenshot as a PNG with a palette of at most 256 colours, the form in
// which screenshots travel with the report mail.
class PaletteImage {
public:
    [[nodiscard]] static QImage toPalette(const QImage& image);
    // Empty for a null image.
    [[nodiscard]] static QByteArray pngBytes(const QImage& image);
    [[nodiscard]] static bool savePng(const QImage& image, const QString& path);
};

} // namespace rozpakuj::errorreport
