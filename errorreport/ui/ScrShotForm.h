#pragma once

#include "ui/AssistantPage.h"

#include <QDateTime>
#include <QImage>
#include <QTimer>

#include <functional>

class QCheckBox;
class QLabel;

namespace rozpakuj::errorreport {

// "Konfiguracja zrzutu ekranu": whether the screenshot goes with the report,
// and a thumbnail that opens the screenshot in the desktop's image program.
// The edited file is watched every 250 ms and taken back when it changes;
// it is deleted when the page closes.
class ScrShotForm : public AssistantPage {
    Q_OBJECT
public:
    static constexpr auto FileName = "screenShot.bmp";
    // Opens a file with the desktop's default program; false when none started. An opener
    // that started and then gives up (the desktop's opener ends with an error: no program
    // for the file) calls `failedLater` on this thread.
    using OpenImage =
        std::function<bool(const QString& path, const std::function<void()>& failedLater)>;
    [[nodiscard]] static OpenImage defaultOpenImage();

    // `folder`: the reporter's private working folder (empty: no editing).
    ScrShotForm(QImage screenshot, QString folder, OpenImage openImage = defaultOpenImage(),
                QWidget* parent = nullptr);
    ~ScrShotForm() override;

    [[nodiscard]] QString heading() const override;
    [[nodiscard]] bool canSkip() const override { return false; }
    [[nodiscard]] bool isComplete() const override { return true; }
    [[nodiscard]] bool focusContinue() const override { return true; }
    void enter(const AssistantState& state) override;
    void keep(AssistantState& state) const override;
    void contribute(AssistantResult& result) override;

    [[nodiscard]] const QImage& screenshot() const { return screenshot_; }
    [[nodiscard]] QString editedFilePath() const;
    // The page closes: the file being edited goes.
    void close();

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // No image program took the screenshot (the user hears a beep).
    void noImageProgram();

private:
    void edit();
    void failedToOpen();
    void checkEdited();
    void showThumbnail();

    QImage screenshot_;
    QString folder_;
    OpenImage openImage_;
    QCheckBox* attach_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QTimer watch_;
    QDateTime written_;
};

} // namespace rozpakuj::errorreport
