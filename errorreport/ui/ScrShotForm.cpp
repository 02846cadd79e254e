/*
 * An assistant page holding the screenshot, with an attach checkbox and a clickable thumbnail. A
 * left click writes the image as BMP into the working folder, passes the path to openImage_, and
 * starts a 250 ms timer. Each tick reloads the file when its modification time differs from the
 * recorded one and the file decodes, replacing screenshot_ and the thumbnail. A failed write or
 * open beeps, and an opener that does not start or later reports failure through failedLater emits
 * noImageProgram. contribute picks up a last edit before copying out, and close, also called by
 * the destructor, stops the timer and deletes the file.
 */
#include "ui/ScrShotForm.h"

#include "ui/Log.h"

#include "core/SessionBus.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QVBoxLayout>

#include <memory>

namespace rozpakuj::errorreport {

ScrShotForm::OpenImage ScrShotForm::defaultOpenImage() {
    // The desktop's opener with an argument list: no shell reads the path. It may wait for
    // the image program, so it is not waited for; its exit code tells whether one started
    // (xdg-open: 3 no method available, 4 the program failed).
    return [](const QString& path, const std::function<void()>& failedLater) {
        // The unique_ptr deletes the process if it never starts; after a start, release hands its
        // lifetime to the finished handler's deleteLater.
        auto process = std::make_unique<QProcess>();
        // All three streams go to the null device, so the opener neither waits for input nor
        // writes into this program's output.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->setProcessEnvironment(
            SessionBus::sessionEnvironment(QProcessEnvironment::systemEnvironment()));
        QProcess* running = process.get();
        // With the process as the context object, the connection ends with it; failedLater is
        // captured by value because the lambda outlives this call.
        QObject::connect(running, &QProcess::finished, running,
                         [running, failedLater](int code, QProcess::ExitStatus status) {
                             // A crash and a nonzero exit, such as 3, both count as failure.
                             if (status != QProcess::NormalExit || code != 0) {
                                 qCDebug(uiLog) << "xdg-open ended with exit code" << code;
                                 failedLater();
                             }
                             running->deleteLater();
                         });
        process->start(QStringLiteral("xdg-open"), {path});
        if (!process->waitForStarted())
            return false;
        // Left to end on its own (destroying it would kill the opener and the editor).
        process.release();
        return true;
    };
}

ScrShotForm::ScrShotForm(QImage screenshot, QString folder, OpenImage openImage, QWidget* parent)
    : AssistantPage(parent), screenshot_(std::move(screenshot)), folder_(std::move(folder)),
      openImage_(std::move(openImage)) {
    setObjectName(QStringLiteral("ScrShotForm"));
    // Created without a parent; the layout below reparents it to the page.
    attach_ = new QCheckBox(QStringLiteral("dołączyć zrzut ekranu do raportu o błędzie"));
    attach_->setObjectName(QStringLiteral("AttachCheck"));
    // Ticked at first; enter() then sets it from the assistant state.
    attach_->setChecked(true);
    thumbnail_ = new QLabel;
    thumbnail_->setObjectName(QStringLiteral("ScrShotImg"));
    thumbnail_->setFrameShape(QFrame::Box);
    // The fixed size must be set before showThumbnail, which scales into this size minus 4, that
    // is 256x166, to stay inside the frame.
    thumbnail_->setFixedSize(260, 170);
    thumbnail_->setAlignment(Qt::AlignCenter);
    thumbnail_->setCursor(Qt::PointingHandCursor);
    thumbnail_->installEventFilter(this);
    showThumbnail();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(attach_);
    layout->addWidget(thumbnail_, 0, Qt::AlignHCenter);
    auto* hint = new QLabel(QStringLiteral("(kliknij, aby edytować zdjęcie)"));
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Only configured here; a successful edit() is what starts it.
    watch_.setInterval(250);
    connect(&watch_, &QTimer::timeout, this, &ScrShotForm::checkEdited);
}

ScrShotForm::~ScrShotForm() {
    // Removes the edited file when the page is destroyed, even if close() already ran.
    close();
}

QString ScrShotForm::heading() const {
    return QStringLiteral("Konfiguracja zrzutu ekranu");
}

QString ScrShotForm::editedFilePath() const {
    // An empty folder gives an empty path, which edit, checkEdited and close treat as no editing.
    return folder_.isEmpty() ? QString() : folder_ + u'/' + QString::fromLatin1(FileName);
}

void ScrShotForm::showThumbnail() {
    if (screenshot_.isNull()) {
        thumbnail_->setPixmap({});
        return;
    }
    // Example: a 1920x1080 screenshot scales to 256x144, which fits the 256x166 area.
    thumbnail_->setPixmap(QPixmap::fromImage(screenshot_.scaled(
        thumbnail_->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool ScrShotForm::eventFilter(QObject* watched, QEvent* event) {
    // The event is taken on release, so a full click opens the editor, and the event is consumed.
    if (watched == thumbnail_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        edit();
        return true;
    }
    return AssistantPage::eventFilter(watched, event);
}

void ScrShotForm::edit() {
    const QString path = editedFilePath();
    // save runs only when there is a path and an image; any failure beeps and skips opening.
    if (path.isEmpty() || screenshot_.isNull() || !screenshot_.save(path, "BMP")) {
        qCDebug(uiLog) << "the screenshot cannot be written for editing to" << path;
        QApplication::beep();
        return;
    }
    // Recording the write time makes the timer ignore the file until its time changes.
    written_ = QFileInfo(path).lastModified();
    // The QPointer keeps a late failure report from reaching a page already destroyed.
    const QPointer<ScrShotForm> self(this);
    const auto failedLater = [self] {
        if (self)
            self->failedToOpen();
    };
    // A missing opener counts as a failure, just like one that never started.
    if (!openImage_ || !openImage_(path, failedLater)) {
        failedToOpen();
        return;
    }
    watch_.start();
}

void ScrShotForm::failedToOpen() {
    qCDebug(uiLog) << "no image program opened" << editedFilePath();
    QApplication::beep();
    Q_EMIT noImageProgram();
}

void ScrShotForm::checkEdited() {
    const QFileInfo file(editedFilePath());
    // Before the first write, or after close deletes the file, there is nothing to check.
    if (!file.exists())
        return;
    const QDateTime modified = file.lastModified();
    if (modified == written_)
        return;
    const QImage edited(file.filePath());
    // A program still writing the file leaves it unreadable for a moment.
    if (edited.isNull())
        return;
    // The time is recorded only after a good decode, so a half-written file is retried on the next
    // tick.
    written_ = modified;
    screenshot_ = edited;
    showThumbnail();
}

void ScrShotForm::enter(const AssistantState& state) {
    // The stored state replaces the default tick each time the page is entered.
    attach_->setChecked(state.attachScreenshot);
}

void ScrShotForm::keep(AssistantState& state) const {
    state.attachScreenshot = attach_->isChecked();
}

void ScrShotForm::contribute(AssistantResult& result) {
    // One last check, so an edit saved between ticks still goes into the result.
    checkEdited();
    result.screenshot = screenshot_;
    result.attachScreenshot = attach_->isChecked();
}

void ScrShotForm::close() {
    // The watch stops first; the file is removed only when a folder is set.
    watch_.stop();
    const QString path = editedFilePath();
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace rozpakuj::errorreport
