/*
 * Draws plain-text labels bold even when the font engine cannot. When the font asks for bold but
 * the face is neither smoothly scalable nor has a bold style, overstrike_ is set. The label then
 * paints the text twice, one pixel apart, with one extra pixel of letter spacing, and reports a
 * size one pixel wider. updateOverstrike runs at construction and on every font change, and it
 * refreshes geometry and painting only when that decision flips.
 */
#include "TLabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace rozpakuj {
namespace {

// Qt emboldens a scalable face itself; a face with a bold style needs nothing.
bool engineDrawsBold(const QFont& font) {
    const QString family = QFontInfo(font).family();
    if (QFontDatabase::isSmoothlyScalable(family))
        return true;
    const QStringList styles = QFontDatabase::styles(family);
    // Any style of the family weighing at least Bold counts, since Qt can then pick that style
    // instead of synthesising it.
    return std::any_of(styles.cbegin(), styles.cend(), [&family](const QString& style) {
        return QFontDatabase::weight(family, style) >= QFont::Bold;
    });
}

} // namespace

TLabel::TLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    updateOverstrike();
}

QFont TLabel::drawnFont() const {
    QFont drawn = font();
    if (overstrike_)
        drawn.setLetterSpacing(QFont::AbsoluteSpacing, font().letterSpacing() + 1);
    return drawn;
}

QSize TLabel::sizeHint() const {
    if (!overstrike_)
        return QLabel::sizeHint();
    const QFontMetrics metrics(drawnFont());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    // The extra column holds the second copy, drawn one pixel right of the first.
    return metrics.size(0, text()).grownBy(margins) + QSize(1, 0);
}

QSize TLabel::minimumSizeHint() const {
    return overstrike_ ? sizeHint() : QLabel::minimumSizeHint();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateOverstrike();
}

void TLabel::updateOverstrike() {
    const bool overstrike = font().bold() && !engineDrawsBold(font());
    if (overstrike == overstrike_)
        return;
    overstrike_ = overstrike;
    updateGeometry();
    update();
}

void TLabel::paintEvent(QPaintEvent* event) {
    if (!overstrike_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(drawnFont());
    // The right edge is pulled in by one pixel so that the copy translated one pixel right still
    // ends inside the contents rectangle.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin() - 1, -margin());
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment());
    for (const QRect& at : {area, area.translated(1, 0)})
        style()->drawItemText(&painter, at, flags, palette(), isEnabled(), text(),
                              foregroundRole());
}

} // namespace rozpakuj
