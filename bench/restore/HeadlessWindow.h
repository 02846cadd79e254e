#pragma once

#include "RestoreWindow.h"

#include <QElapsedTimer>

namespace rozpakuj::bench {

// The window as the restore command sees it, without a screen: every box is
// answered with OK and remembered, so the caller can tell how a run ended.
class HeadlessWindow : public RestoreWindow {
public:
    HeadlessWindow(QString archive, QString target);

    QString archiveText() const override { return archive_; }
    QString targetText() const override { return target_; }
    void setRestoreButtonEnabled(bool) override {}
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    int messageBox(const QString& text, const QString& caption, unsigned style) override;
    void showMessage(const QString& text) override;
    // Stops the restore (as a close answered "Tak" does) once the figure
    // reaches stopAtPercent, when set.
    void showProgress(std::optional<ProgressMeter::Figure> figure) override;
    void setRunningRestore(RunningRestore* restore) override { running_ = restore; }
    std::optional<ProgressMeter::Figure> lastProgress;
    std::optional<int> stopAtPercent;
    // Started when the stop was asked for.
    QElapsedTimer sinceStop;

    [[nodiscard]] const QString& lastBox() const { return lastBox_; }

private:
    QString archive_;
    QString target_;
    QString lastBox_;
    RunningRestore* running_ = nullptr;
};

} // namespace rozpakuj::bench
