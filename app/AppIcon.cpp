/*
 * Renders the program's box artwork and folder glyph into QImages in code. drawBox paints on a
 * 32-unit grid, and boxImage scales the painter so the same drawing fills any square size.
 * applicationIcon gathers several such renderings into one QIcon. boxImageIndexed takes the
 * 32-pixel rendering and maps each pixel to a small fixed palette whose index 0 is transparent.
 * browseGlyph is separate: it is drawn pixel by pixel on a fixed 14 × 12 image with no scaling.
 */
#include "AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace rozpakuj {

namespace {

// The cardboard tones shade the box's faces: light for the front and near flap, dark for the
// inside, shade for the side and back flaps. The outline colour is the pen for every shape up to
// the tape.
const QColor cardboardLight(0xF6, 0xC8, 0x45);
const QColor cardboardDark(0xC8, 0x8E, 0x1E);
const QColor cardboardShade(0xE0, 0xA8, 0x30);
const QColor outline(0x5A, 0x3A, 0x0A);

void drawBox(QPainter& p) {
    // Drawn on a 32-unit grid; the painter scales it to the requested size.
    p.setRenderHint(QPainter::Antialiasing);
    // The width is in grid units, so the stroke scales with the image: at size 64 it is about 1.8
    // pixels, at size 16 about 0.45.
    QPen pen(outline, 0.9);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);

    // Objects lifting out: a blue disc, a green sheet and a red block.
    p.setBrush(QColor(0x2E, 0x7D, 0xD7));
    p.drawEllipse(QRectF(5.5, 3.0, 9.0, 9.0));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(QRectF(9.0, 6.5, 2.0, 2.0));
    // The sheet is drawn around its own centre at (19.5, 7) and turned 18 degrees; save and
    // restore keep that transform away from the shapes drawn after it.
    p.save();
    p.translate(19.5, 7.0);
    p.rotate(18);
    p.setBrush(QColor(0x3C, 0xB0, 0x4A));
    p.drawRect(QRectF(-4.0, -5.5, 8.0, 11.0));
    p.setPen(QPen(QColor(0xE8, 0xF8, 0xE8), 0.8));
    p.drawLine(QPointF(-2.5, -2.5), QPointF(2.5, -2.5));
    p.drawLine(QPointF(-2.5, 0.0), QPointF(2.5, 0.0));
    p.restore();
    p.setPen(pen);
    p.setBrush(QColor(0xD8, 0x3A, 0x2E));
    p.drawRect(QRectF(12.5, 9.0, 6.0, 6.0));

    // Inside of the box, then its front and side, then the open flaps.
    p.setBrush(cardboardDark);
    // Painting order decides the overlap. The objects above were drawn first, so these box faces
    // cover their lower parts and they seem to rise out of the box.
    p.drawPolygon(QPolygonF({{4.0, 15.0}, {22.0, 15.0}, {28.0, 12.0}, {10.0, 12.0}}));
    p.setBrush(cardboardLight);
    p.drawPolygon(QPolygonF({{4.0, 15.0}, {22.0, 15.0}, {22.0, 30.0}, {4.0, 30.0}}));
    p.setBrush(cardboardShade);
    p.drawPolygon(QPolygonF({{22.0, 15.0}, {28.0, 12.0}, {28.0, 26.0}, {22.0, 30.0}}));
    p.setBrush(cardboardLight);
    p.drawPolygon(QPolygonF({{4.0, 15.0}, {0.5, 20.0}, {18.0, 20.0}, {22.0, 15.0}}));
    p.setBrush(cardboardShade);
    p.drawPolygon(QPolygonF({{28.0, 12.0}, {31.5, 16.0}, {26.0, 19.5}, {22.0, 15.0}}));
    p.drawPolygon(QPolygonF({{10.0, 12.0}, {8.0, 8.5}, {25.0, 8.5}, {28.0, 12.0}}));
    // Tape strip on the front.
    p.setPen(Qt::NoPen);
    // Pen is off, so the tape is a plain filled strip with no outline.
    p.setBrush(QColor(0xB5, 0x7C, 0x18));
    p.drawRect(QRectF(11.5, 20.0, 3.0, 10.0));
}

} // namespace

QImage AppIcon::boxImage(int size) {
    // Drawn in premultiplied form and converted to straight ARGB32 on return, so callers reading
    // pixel() get unpremultiplied colours.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // One grid unit becomes size/32 pixels: half a pixel at 16, 1.5 pixels at 48.
    p.scale(size / 32.0, size / 32.0);
    drawBox(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage AppIcon::boxImageIndexed(int colours) {
    // Always reduced from the 32-pixel rendering, whatever the colour count.
    QImage argb = boxImage(32);
    // Index 0 is transparent; the rest is the reduced palette.
    QVector<QRgb> palette{qRgba(0, 0, 0, 0)};
    // Any count of 2 or less gives transparent plus black. Any other value, 16 included, gives
    // transparent plus 15 colours, 16 entries in all.
    if (colours <= 2) {
        palette.append(qRgb(0, 0, 0));
    } else {
        const QRgb base16[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                               0x800080, 0x008080, 0xC0C0C0, 0x808080, 0xFF0000,
                               0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0xFFFFFF};
        // qRgb adds full alpha to each entry, because the literals above carry only the colour
        // bytes.
        for (QRgb c : base16)
            palette.append(qRgb(qRed(c), qGreen(c), qBlue(c)));
    }
    QImage indexed(32, 32, QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb px = argb.pixel(x, y);
            // Alpha below 128 counts as transparent: an antialiased edge pixel at alpha 100
            // becomes index 0, one at 200 takes a colour.
            if (qAlpha(px) < 128) {
                indexed.setPixel(x, y, 0);
                continue;
            }
            // Picks the nearest entry by squared RGB distance, skipping index 0. Only a strictly
            // smaller distance replaces the best one, so ties keep the lower index. Pure red
            // 0xFF0000 matches base16[9] exactly, which is palette index 10. The largest distance,
            // 3 × 255², fits an int.
            int best = 1;
            int bestDistance = INT_MAX;
            for (int i = 1; i < palette.size(); ++i) {
                const int dr = qRed(px) - qRed(palette[i]);
                const int dg = qGreen(px) - qGreen(palette[i]);
                const int db = qBlue(px) - qBlue(palette[i]);
                const int distance = dr * dr + dg * dg + db * db;
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = i;
                }
            }
            indexed.setPixel(x, y, uint(best));
        }
    }
    return indexed;
}

// Each size is a separate rendering of the vector drawing, not a scaled copy, so QIcon can pick
// the pixmap nearest to the size asked for.
QIcon AppIcon::applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(boxImage(size)));
    return icon;
}

QImage AppIcon::browseGlyph() {
    // No scaling and no antialiasing: coordinates are whole pixels and lines land exactly on them.
    QImage image(14, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QColor folderBack(0xE8, 0xB0, 0x20);
    const QColor folderFront(0xFF, 0xD8, 0x50);
    const QColor edge(0x80, 0x60, 0x00);
    // Back of the folder with its tab.
    p.fillRect(1, 4, 9, 7, folderBack);
    p.fillRect(1, 3, 4, 1, folderBack);
    p.setPen(edge);
    p.drawLine(1, 3, 4, 3);
    p.drawLine(1, 3, 1, 10);
    // Front flap, opened towards the viewer.
    const QPoint front[] = {{3, 6}, {12, 6}, {10, 10}, {1, 10}};
    // The flap is filled with this brush and outlined with the edge pen, the last pen set.
    p.setBrush(folderFront);
    p.drawPolygon(front, 4);
    // Bent arrow above, pointing right and down into the folder.
    const QColor arrow(0x00, 0x40, 0xA0);
    p.setPen(arrow);
    p.drawLine(6, 1, 10, 1);
    p.drawPoint(5, 2);
    p.drawLine(11, 1, 11, 3);
    p.drawLine(10, 3, 12, 3);
    p.drawPoint(11, 4);
    p.end();
    // Set after the painter has ended, so the bottom-left pixel is transparent whatever the
    // drawing put there.
    image.setPixel(0, 11, qRgba(0, 0, 0, 0));
    return image;
}

} // namespace rozpakuj
