#include "TForm1.h"

#include "AppIcon.h"
#include "AppTexts.h"
#include "Application.h"
#include "DesktopNotification.h"
#include "MessageBoxes.h"
#include "RestoreCommand.h"
#include "RestoreInputGuard.h"
#include "RestoreRoute.h"
#include "RestoreSettings.h"
#include "RestoreStopper.h"
#include "RestoreTexts.h"
#include "TButton.h"
#include "TFilenameEdit.h"
#include "TLabel.h"
#include "TRestoreService.h"
#include "TaskbarProgress.h"
#include "core/MessageBoxStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace rozpakuj {

namespace {

// The designed families are not installed on Linux desktops; where the
// metric-compatible copies of another package are present, use them.
void loadDesignedFonts() {
    static const bool loaded = [] {
        for (const char* file :
             {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
              "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
            if (QFile::exists(QLatin1String(file)))
                QFontDatabase::addApplicationFont(QLatin1String(file));
        }
        return true;
    }();
    (void)loaded;
}

// Families the designer named first, then look-alikes found on Linux desktops.
QFont windowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    font.setPixelSize(12);
    return font;
}

QFont fieldFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Labels size themselves to their text; the designed sizes are what the
// texts yield in the designed fonts, so a wider substitute font only grows them.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry,
                  const QFont& font) {
    auto* label = new TLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    const QSize natural = label->sizeHint();
    label->setGeometry(QRect(geometry.topLeft(), geometry.size().expandedTo(natural)));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text,
                        const QRect& geometry) {
    auto* button = new TButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

TFilenameEdit* makeField(QWidget* parent, const char* name, const QString& filter,
                         const QRect& geometry) {
    auto* field = new TFilenameEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(geometry);
    field->setFont(fieldFont(13, false));
    field->setFilter(filter);
    return field;
}

// The one local file a drag carries, not a folder; nothing for several
// files, a remote address or text.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    loadDesignedFonts();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(progressCaption(std::nullopt));
    // The program gives the application its icon already (every window
    // shows it); drawing all its sizes again would cost start-up time.
    if (QApplication::windowIcon().isNull())
        setWindowIcon(AppIcon::applicationIcon());
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(ClientWidth, ClientHeight);

    // Created in the designer's order.
    label1_ =
        makeLabel(this, "Label1", QStringLiteral("Plik archiwum"), {24, 24, 73, 14}, windowFont());
    label2_ = makeLabel(this, "Label2", QStringLiteral("Plik bazy danych"), {24, 96, 88, 14},
                        windowFont());
    label3_ = makeLabel(this, "Label3", QStringLiteral("Proszę czekać...."), {24, 232, 100, 13},
                        fieldFont(11, true));
    label3_->hide();
    rozpakBtn_ = makeButton(this, "RozpakBtn", QStringLiteral("Rozpakuj"), {24, 176, 137, 33});
    archEd_ = makeField(this, "ArchEd", QStringLiteral("Pliki *.fbk|*.fbk|Pliki *.GBK|*.GBK"),
                        {24, 44, 393, 24});
    button1_ = makeButton(this, "Button1", QStringLiteral("Zamknij"), {280, 176, 137, 33});
    bazaFn_ = makeField(this, "bazaFn",
                        QStringLiteral("Pliki Firebird|*.fb|Pliki \"Tervana  FB\"|*.tervana|"
                                       "Pliki \"Kolvadra\"|*.kv|Pliki \"Brenvik c/s\"|*.bren|"
                                       "Wszystkie pliki|*.*"),
                        {24, 124, 393, 24});

    setTabOrder(rozpakBtn_, archEd_);
    setTabOrder(archEd_, button1_);
    setTabOrder(button1_, bazaFn_);
    setTabOrder(bazaFn_, rozpakBtn_);
    setFocusProxy(rozpakBtn_);

    // The fields take no drops of their own: what is dropped on them comes here.
    setAcceptDrops(true);

    connect(rozpakBtn_, &QPushButton::clicked, this, &TForm1::RozpakBtnClick);
    connect(button1_, &QPushButton::clicked, this, &TForm1::Button1Click);

    // The engine and login the settings file names; read before the client
    // library loads, which the embedded engine's lock folder must precede.
    fibRestore_ = RestoreRoute::createService(RestoreSettings::read());
    taskbar_ = TaskbarProgress::forDesktop(QStringLiteral("rozpakuj"));
    stopper_ = new RestoreStopper(*this, this);
    notification_ = std::make_unique<DesktopNotification>();
    connect(notification_.get(), &DesktopNotification::activated, this, &TForm1::bringToFront);
}

namespace {
// The caption with what the restore is doing before it: "42% — caption".
QString captionLedBy(const QString& lead) {
    return QStringLiteral("%1 — %2").arg(lead, QString::fromUtf8(TForm1::Caption));
}
} // namespace

QString TForm1::progressCaption(std::optional<ProgressMeter::Figure> figure) {
    if (!figure)
        return QString::fromUtf8(Caption);
    if (figure->lastPhase)
        return captionLedBy(QString::fromUtf8(LastPhase));
    return captionLedBy(QStringLiteral("%1%").arg(figure->percent));
}

void TForm1::showProgress(std::optional<ProgressMeter::Figure> figure) {
    if (stopper_->stopping()) {
        setWindowTitle(captionLedBy(QString::fromUtf8(Stopping)));
        return;
    }
    setWindowTitle(progressCaption(figure));
    taskbar_->show(figure ? std::optional<double>(figure->percent / 100.0) : std::nullopt);
}

TForm1::~TForm1() = default;

QString TForm1::archiveText() const {
    return archEd_->text();
}

QString TForm1::targetText() const {
    return bazaFn_->text();
}

void TForm1::setRestoreButtonEnabled(bool enabled) {
    if (!enabled)
        restoreClock_.start();
    // Disabling the focused button moves the focus on to the archive field,
    // whose text a keyboard user's next key would then replace; the focus
    // goes back to the button with it.
    if (!enabled)
        restoreButtonHadFocus_ = focusWidget() == rozpakBtn_;
    rozpakBtn_->setEnabled(enabled);
    if (enabled && restoreButtonHadFocus_)
        rozpakBtn_->setFocus(Qt::OtherFocusReason);
    restoring_ = !enabled;
}

void TForm1::setWaitLabelVisible(bool visible) {
    label3_->setVisible(visible);
}

void TForm1::repaintNow() {
    // Asked through Label2, which passes it to the window.
    label2_->window()->repaint();
}

int TForm1::messageBox(const QString& text, const QString& caption, unsigned style) {
    return MessageBoxes::messageBox(text, caption, style);
}

void TForm1::showMessage(const QString& text) {
    MessageBoxes::showMessage(text);
}

void TForm1::setRunningRestore(RunningRestore* restore) {
    stopper_->setRunning(restore);
    if (restore)
        inputGuard_ = std::make_unique<RestoreInputGuard>(*this, *button1_);
    else
        inputGuard_.reset();
}

void TForm1::restoreEnded(const QString& outcome) {
    if (!restoreClock_.isValid() || restoreClock_.elapsed() < notifyAfter_.count() ||
        isActiveWindow())
        return;
    // Its first line: a notification is no place for the whole report.
    const QString firstLine = outcome.section(QRegularExpression(QStringLiteral("[\\r\\n]")), 0, 0,
                                              QString::SectionSkipEmpty);
    notification_->show({Application::title(), firstLine, QStringLiteral("rozpakuj"),
                         QStringLiteral("rozpakuj"), AppTexts::showWindowAction()});
}

void TForm1::bringToFront() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm1::openArchive(const QString& path) {
    archEd_->setText(TFilenameEdit::textForPath(path));
    bazaFn_->setFocus(Qt::OtherFocusReason);
}

void TForm1::refuseCommandLine(const QString& text) {
    MessageBoxes::messageBox(text, RestoreTexts::unavailableTitle(), mb::IconWarning | mb::Ok,
                             this);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    takeDrop(event);
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    takeDrop(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    takeDrop(event);
}

void TForm1::takeDrop(QDropEvent* event) {
    const std::optional<QString> path = restoring_ ? std::nullopt : droppedFile(event->mimeData());
    const bool named = (event->possibleActions() & (Qt::CopyAction | Qt::LinkAction)) != 0;
    if (!path || !named) {
        // Not accepted: the desktop shows that nothing can be dropped here.
        event->ignore();
        return;
    }
    // Never a move: the file manager would take the file away afterwards.
    event->setDropAction((event->possibleActions() & Qt::CopyAction) ? Qt::CopyAction
                                                                     : Qt::LinkAction);
    event->accept();
    if (event->type() != QEvent::Drop)
        return;
    // Its browse button included.
    TFilenameEdit* field =
        bazaFn_->geometry().contains(event->position().toPoint()) ? bazaFn_ : archEd_;
    field->setText(TFilenameEdit::textForPath(*path));
}

void TForm1::RozpakBtnClick() {
    // A restore stopped to leave: the window goes once the command is over,
    // whatever it ended with.
    const auto closeIfAsked = qScopeGuard([this] {
        if (stopper_->closeWhenOver())
            QTimer::singleShot(0, this, &QWidget::close);
    });
    RestoreCommand::run(*this, *fibRestore_, progressTiming_);
}

void TForm1::Button1Click() {
    close();
}

void TForm1::FormClose(CloseAction& action) {
    // The default action stands: the close goes on.
    (void)action;
}

void TForm1::FormShow() {}

void TForm1::closeEvent(QCloseEvent* event) {
    // While a restore runs the close request may stop it, and the window
    // closes once it has; closing now would destroy the service client under
    // the running call.
    if (stopper_->takeClose() || restoring_) {
        event->ignore();
        return;
    }
    CloseAction action = CloseAction::Free;
    FormClose(action);
    if (action == CloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

} // namespace rozpakuj
