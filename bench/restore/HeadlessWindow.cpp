/*
 * Keeps the last box or message text, each replacing the one before, and turns the first progress
 * figure at or past stopAtPercent into a single stop request timed by sinceStop.
 */
#include "HeadlessWindow.h"

#include "RunningRestore.h"
#include "core/MessageBoxStyle.h"

namespace rozpakuj::bench {

HeadlessWindow::HeadlessWindow(QString archive, QString target)
    : archive_(std::move(archive)), target_(std::move(target)) {}

int HeadlessWindow::messageBox(const QString& text, const QString&, unsigned) {
    lastBox_ = text;
    return mb::IdOk;
}

void HeadlessWindow::showProgress(std::optional<ProgressMeter::Figure> figure) {
    lastProgress = figure;
    // The valid sinceStop makes the stop happen once: with stopAtPercent 50, figures 49, 50 and 60
    // stop at 50 only; no figure, or no running restore, does nothing.
    if (stopAtPercent && running_ && !sinceStop.isValid() && figure &&
        figure->percent >= *stopAtPercent) {
        sinceStop.start();
        running_->requestStop();
    }
}

void HeadlessWindow::showMessage(const QString& text) {
    lastBox_ = text;
}

} // namespace rozpakuj::bench
