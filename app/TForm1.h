#pragma once

#include "ProgressMeter.h"
#include "RestoreWindow.h"

#include <QElapsedTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QPushButton;

namespace rozpakuj {

class RestoreInputGuard;
class RestoreStopper;
class DesktopNotification;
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

    // A restore lasting this long ends with a desktop notification when the
    // window is not the active one: its user has turned to something else.
    static constexpr std::chrono::milliseconds NotifyAfter{10'000};
    void setNotifyAfter(std::chrono::milliseconds after) { notifyAfter_ = after; }
    // Shows how it ended; see NotifyAfter.
    void restoreEnded(const QString& outcome) override;

    // The archive named on the command line: in its field, with the focus in
    // the target's, ready for the name of the database. Before the window shows.
    void openArchive(const QString& path);
    // What of the command line was not taken: a warning box over the window.
    void refuseCommandLine(const QString& text);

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
    // One local file dropped: on the target field it names the target,
    // anywhere else the archive. Nothing while a restore runs.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Accepts or refuses a drag; fills the field under it when it is the drop.
    void takeDrop(QDropEvent* event);
    void bringToFront();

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
    std::unique_ptr<DesktopNotification> notification_;
    std::chrono::milliseconds notifyAfter_ = NotifyAfter;
    QElapsedTimer restoreClock_;
    ProgressMeter::Timing progressTiming_;
    bool restoring_ = false;
    bool restoreButtonHadFocus_ = false;
};

} // namespace rozpakuj
