#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace rozpakuj::errorreport {

// A screenshot as a PNG with a palette of at most 256 colours, the form in
// which screenshots travel with the report mail.
namespace PaletteImage {

[[nodiscard]] QImage toPalette(const QImage& image);
// Empty for a null image.
[[nodiscard]] QByteArray pngBytes(const QImage& image);
[[nodiscard]] bool savePng(const QImage& image, const QString& path);

} // namespace PaletteImage

} // namespace rozpakuj::errorreport
