#pragma once

#include <QPushButton>

namespace rozpakuj {

// A push button that clicks on Enter (either Enter key) while it has the
// focus, as on Space. Qt's button takes Enter only as a default button, and
// the window has none.
class TButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace rozpakuj
