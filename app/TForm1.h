#pragma once

#include "ProgressMeter.h"
#include "RestoreWindow.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace rozpakuj {

class RestoreInputGuard;
class RestoreStopper;
class TFilenameEdit;
class TRestoreService;
class TaskbarProgress;

// The program's one window. Pixel geometry throughout and no layouts: resizing
// moves and stretches nothing, shrinking clips.
class TForm1 : public QWidget, public RestoreWindow {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 463;
    static constexpr int ClientHeight = 266;
    static constexpr const char* Caption = "Rozpakowanie archiwum InterBase/Firebird";

    // After the archive's last byte, while the engine finishes the database.
    static constexpr const char* LastPhase = "budowanie indeksów…";
    // While a restore the user stopped ends.
    static constexpr const char* Stopping = "przerywanie…";
    // The caption while a restore has got `figure` far: "42% — " and the
    // caption, or LastPhase and the caption.
    [[nodiscard]] static QString progressCaption(std::optional<ProgressMeter::Figure> figure);

    // Creating the window creates its restore-service component, which loads
    // the database client library: a failure there throws.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // RestoreWindow
    [[nodiscard]] QString archiveText() const override;
    [[nodiscard]] QString targetText() const override;
    void setRestoreButtonEnabled(bool enabled) override;
    void setWaitLabelVisible(bool visible) override;
    void repaintNow() override;
    int messageBox(const QString& text, const QString& caption, unsigned style) override;
    void showMessage(const QString& text) override;
    // In the caption and on the task bar entry; nothing else of the window
    // moves. While a restore is being stopped, the caption says so instead.
    void showProgress(std::optional<ProgressMeter::Figure> figure) override;
    void setRunningRestore(RunningRestore* restore) override;

    // When a restore's progress first shows and how often it changes.
    void setProgressTiming(ProgressMeter::Timing timing) { progressTiming_ = timing; }

    [[nodiscard]] TRestoreService& FIBRestore() { return *fibRestore_; }

    // What FormClose may make of a close: go on (Free) or refuse it (None).
    enum class CloseAction { None, Free };

public Q_SLOTS:
    void RozpakBtnClick();
    void Button1Click();

protected:
    void FormClose(CloseAction& action);
    void FormShow();

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* label1_;
    QLabel* label2_;
    QLabel* label3_;
    QPushButton* rozpakBtn_;
    TFilenameEdit* archEd_;
    QPushButton* button1_;
    TFilenameEdit* bazaFn_;
    std::unique_ptr<TRestoreService> fibRestore_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    RestoreStopper* stopper_;
    std::unique_ptr<RestoreInputGuard> inputGuard_;
    ProgressMeter::Timing progressTiming_;
    bool restoring_ = false;
    bool restoreButtonHadFocus_ = false;
};

} // namespace rozpakuj
