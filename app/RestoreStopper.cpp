#include "RestoreStopper.h"

#include "Application.h"
#include "RestoreTexts.h"
#include "RestoreWindow.h"
#include "RunningRestore.h"
#include "core/MessageBoxStyle.h"
#include "core/ProcessEnd.h"
#include "core/TerminationSignals.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace rozpakuj {
namespace {

constexpr int WatchEveryMs = 20;
constexpr unsigned Question = mb::YesNo | mb::IconQuestion | mb::DefButton2;

// The restore that runs, for the way out through exit(): Qt takes it when
// the X server drops the program's connection (a client kill), from the
// middle of the restore's wait.
std::atomic<RunningRestore*> runningAtExit{nullptr};

void stopAtExit() {
    RunningRestore* running = runningAtExit.exchange(nullptr);
    if (!running || !running->canStop())
        return;
    running->requestStop();
    // What the stop removes is removed on the work's thread, which no
    // longer needs this one.
    for (int waited = 0; !running->finished() && waited < RestoreStopper::SignalGraceMs;
         waited += WatchEveryMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(WatchEveryMs));
}

} // namespace

RestoreStopper::RestoreStopper(RestoreWindow& window, QObject* parent)
    : QObject(parent), window_(window) {
    watch_.setInterval(WatchEveryMs);
    connect(&watch_, &QTimer::timeout, this, &RestoreStopper::watch);
}

RestoreStopper::~RestoreStopper() = default;

void RestoreStopper::setRunning(RunningRestore* running) {
    running_ = running;
    static const bool exitHandled = std::atexit(stopAtExit) == 0;
    (void)exitHandled;
    runningAtExit = running;
    if (running) {
        stopAsked_ = false;
        leaveOnceTaken_ = false;
        deferral_ =
            std::make_unique<TerminationDeferral>([this](int number) { stopForSignal(number); });
    } else {
        // A signal being served keeps the watch going until it ends us.
        deferral_.reset();
    }
}

bool RestoreStopper::takeClose() {
    if (!running_)
        return false;
    if (stopping() || leaveOnceTaken_)
        return true;
    if (!running_->canStop()) {
        // Nothing stops it: the user waits, or leaves it to the server.
        if (window_.messageBox(RestoreTexts::cannotStopQuestion(), Application::title(),
                               Question) == mb::IdYes &&
            endingSignal_ == 0) {
            // Leaving while still attaching would leave nothing to the server.
            if (running_ && running_->requestTaken())
                leave();
            leaveOnceTaken_ = true;
            watch_.start();
        }
        return true;
    }
    if (window_.messageBox(RestoreTexts::stopQuestion(), Application::title(), Question) !=
            mb::IdYes ||
        stopping())
        return true;
    stopAsked_ = true;
    running_->requestStop();
    window_.showProgress(std::nullopt);
    sinceStop_.start();
    watch_.start();
    return true;
}

void RestoreStopper::stopForSignal(int number) {
    // The first signal's stop goes on; it ends the program by that signal.
    if (endingSignal_ != 0)
        return;
    endingSignal_ = number;
    if (!running_ || !running_->canStop() || !running_->requestSent())
        endProcessBySignal(number);
    running_->requestStop();
    if (!sinceStop_.isValid())
        sinceStop_.start();
    watch_.start();
}

void RestoreStopper::watch() {
    const bool over = !running_ || running_->finished();
    if (endingSignal_ != 0) {
        if (over || sinceStop_.elapsed() >= SignalGraceMs)
            endProcessBySignal(endingSignal_);
        return;
    }
    if (leaveOnceTaken_ && running_ && running_->requestTaken())
        leave();
    if (over) {
        // A restore that ended before the server took it stays on screen
        // with what its end says.
        watch_.stop();
        return;
    }
    if (leaveOnceTaken_)
        return;
    // Nothing reached an engine, and the work sits in a call that cannot be cut.
    if (!running_->requestSent() && sinceStop_.elapsed() >= UnsentGraceMs)
        leave();
}

void RestoreStopper::leave() const {
    endProcess(0);
}

} // namespace rozpakuj
