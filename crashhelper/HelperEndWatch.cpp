/*
 * Turns SIGTERM and SIGHUP into calls on the event loop through a non-blocking self-pipe, and
 * catches Qt's broken-X11 message through a chained message handler. The constructor installs both
 * and records itself in file-level globals that the handlers read. The destructor restores the
 * previous signal actions and message handler and clears those globals. Both paths end in run(),
 * which lets the callback fire only once.
 */
#include "HelperEndWatch.h"

#include "crashreport/Log.h"

#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace rozpakuj::crashhelper {

namespace {

constexpr int Watched[] = {SIGTERM, SIGHUP};

// The self-pipe's write end, as the handler finds it (HelperEndWatch owns it).
int selfPipeWrite = -1;
struct sigaction previousActions[std::size(Watched)];
QtMessageHandler previousHandler = nullptr;
HelperEndWatch* current = nullptr;
std::function<void(int)> displayLost;

// Async-signal-safe: one write to a non-blocking pipe, errno kept.
extern "C" void onEndSignal(int number) {
    const int saved = errno;
    // The signal number fits in one byte (SIGTERM is 15, SIGHUP is 1), and the pipe's reader turns
    // it back into an int.
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(selfPipeWrite, &byte, 1);
    errno = saved;
}

bool isDisplayGone(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

// Passes every message on to the handler installed before, then acts only on the broken-display
// one.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler)
        previousHandler(type, context, message);
    // Reporting may log on its own: the first call alone acts.
    static std::atomic<bool> inside{false};
    if (displayLost && isDisplayGone(message) && !inside.exchange(true))
        displayLost(0);
}

} // namespace

HelperEndWatch::HelperEndWatch(std::function<void(int)> onEnd, QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd)) {
    current = this;
    displayLost = [](int signal) {
        if (current)
            current->run(signal);
    };
    previousHandler = qInstallMessageHandler(onMessage);
    int ends[2];
    // If the pipe cannot be made, the message handler still works but no signal actions are
    // installed, so SIGTERM and SIGHUP keep their previous behaviour.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCDebug(errorreport::crashreportLog) << "no self-pipe for the end signals";
        return;
    }
    pipeRead_.reset(ends[0]);
    pipeWrite_.reset(ends[1]);
    // Set before the actions below are installed, so a handler that runs already finds the pipe.
    selfPipeWrite = pipeWrite_.get();
    notifier_ = new QSocketNotifier(pipeRead_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(pipeRead_.get(), &byte, 1) == 1)
            run(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls that the signal interrupts going instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &action, &previousActions[i]);
}

HelperEndWatch::~HelperEndWatch() {
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &previousActions[i], nullptr);
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    displayLost = {};
    current = nullptr;
    delete notifier_;
    // The handlers are gone: the pipe closes with its owners.
    selfPipeWrite = -1;
}

void HelperEndWatch::run(int signal) {
    if (ran_)
        return;
    ran_ = true;
    onEnd_(signal);
}

} // namespace rozpakuj::crashhelper
