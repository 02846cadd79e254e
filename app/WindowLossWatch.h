#pragma once

#include <QAbstractNativeEventFilter>
#include <QtGlobal>

class QWidget;

namespace rozpakuj {

// The main window destroyed from outside (another client's XDestroyWindow,
// as `xdotool windowclose` does): the program would run on with no window,
// its restore too. It ends as on SIGTERM instead (a restore is stopped first).
// Installed on the application while it lives.
class WindowLossWatch : public QAbstractNativeEventFilter {
public:
    explicit WindowLossWatch(const QWidget& window);
    ~WindowLossWatch() override;
    Q_DISABLE_COPY_MOVE(WindowLossWatch)

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    const QWidget& window_;
};

} // namespace rozpakuj
