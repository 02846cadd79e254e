#pragma once

#include <QIcon>
#include <QImage>

namespace rozpakuj {

// The program's own artwork, drawn in code so every size stays sharp:
// an open yellow cardboard box with objects lifting out of it, and the
// small open-folder-with-arrow picture of the file-name field's button.
class AppIcon {
public:
    // The box at `size` × `size` pixels, transparent background, 32-bit ARGB.
    [[nodiscard]] static QImage boxImage(int size);
    // The 32 × 32 box reduced to `colours` (2 or 16) with a transparent index.
    [[nodiscard]] static QImage boxImageIndexed(int colours);
    // The window's own icon, in the sizes a title bar and taskbar ask for (up
    // to 64 × 64). Larger ones come from the icon theme (the icon files drawn
    // by make_icons): every size here is drawn at start-up and handed to the
    // window manager before the window shows.
    [[nodiscard]] static QIcon applicationIcon();
    // 14 × 12 open yellow folder with a bent arrow; bottom-left pixel transparent.
    [[nodiscard]] static QImage browseGlyph();
};

} // namespace rozpakuj
