#pragma once

#include <QObject>

class QWidget;

namespace rozpakuj {

// While a restore runs, the window takes no input but what closes it: the
// "Zamknij" button (a click, or Space with the focus on it), Tab and Backtab
// to reach it, and the window system's close request (which no widget
// sees). Keys and clicks meant for the fields are dropped, not kept for
// after the restore. Boxes opened meanwhile get everything.
class RestoreInputGuard : public QObject {
public:
    RestoreInputGuard(const QWidget& window, const QWidget& closeButton);
    ~RestoreInputGuard() override;
    Q_DISABLE_COPY_MOVE(RestoreInputGuard)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QWidget& window_;
    const QWidget& closeButton_;
};

} // namespace rozpakuj
