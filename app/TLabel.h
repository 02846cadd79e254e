#pragma once

#include <QLabel>

namespace rozpakuj {

// A label of plain text that is drawn bold whenever its font asks for bold.
// A bitmap face with a single style (the metric-compatible copy of the
// designed field font is one) gets no bold from the font engine; the label
// then widens every character by one pixel and overstrikes it one pixel to
// the right, as the designing platform does for such faces (without the
// extra pixel, narrow marks such as full stops run together).
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Whether the label draws the bold itself.
    [[nodiscard]] bool overstrikes() const { return overstrike_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateOverstrike();
    [[nodiscard]] QFont drawnFont() const;

    bool overstrike_ = false;
};

} // namespace rozpakuj
