#pragma once

#include "core/FileDescriptor.h"

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace rozpakuj::crashhelper {

// Ends of the helper that come from outside while its dialog is up: SIGTERM
// or SIGHUP (a session ending), or the X server going away (Qt's xcb plugin
// then logs "The X11 connection broke" and ends the process). Each runs
// `onEnd` once, on the user-interface thread, before the helper goes: the
// signals through a self-pipe into the event loop, the broken display from
// the message handler, since the event loop does not run again after it.
// One at a time per process; the previous handlers are back when it goes.
class HelperEndWatch : public QObject {
    Q_OBJECT
public:
    // `onEnd` gets the signal's number, or 0 for the broken display; it is
    // expected to end the process.
    explicit HelperEndWatch(std::function<void(int signal)> onEnd, QObject* parent = nullptr);
    ~HelperEndWatch() override;
    Q_DISABLE_COPY_MOVE(HelperEndWatch)

private:
    void run(int signal);

    std::function<void(int)> onEnd_;
    bool ran_ = false;
    // The self-pipe: the handler writes the signal's number, the event loop reads it.
    FileDescriptor pipeRead_;
    FileDescriptor pipeWrite_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace rozpakuj::crashhelper
