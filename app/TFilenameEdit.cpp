/*
 * Parses a bar-separated filter into description and pattern pairs and turns them into name
 * filters for a Qt file dialog. browse() first takes what it can from the typed text to pre-set
 * the dialog's folder and file name, runs the dialog modally, then keeps the chosen folder, name
 * and file type so the next dialog opens with them. It writes the path back, quoted when it holds
 * a blank. The browse button sits in the field's right text margin and is placed again on every
 * resize.
 */
#include "TFilenameEdit.h"

#include "AppIcon.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace rozpakuj {

namespace {
// Longer text is not used to pre-set the dialog.
constexpr int MaxPathLength = 260;

// Strips one pair of enclosing quotes, the kind textForPath adds: "\"a b.fbk\"" gives "a b.fbk". A
// lone quote (size 1) stays as it is.
QString unquoted(QString text) {
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

// "*.*" means every file on the desktop this format comes from; Qt would
// only match names holding a dot.
QString dialogPattern(const QString& pattern) {
    return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}
} // namespace

TFilenameEdit::TFilenameEdit(QWidget* parent) : QLineEdit(parent), button_(new QToolButton(this)) {
    button_->setObjectName(QStringLiteral("BrowseButton"));
    button_->setIcon(QIcon(QPixmap::fromImage(AppIcon::browseGlyph())));
    button_->setIconSize(QSize(14, 12));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->setAutoRaise(false);
    connect(button_, &QToolButton::clicked, this, [this] {
        // A mouse reason keeps focusInEvent from selecting the whole text.
        setFocus(Qt::MouseFocusReason);
        browse();
    });
    // The right margin keeps typed text from running under the button.
    setTextMargins(0, 0, ButtonWidth, 0);
    setAcceptDrops(false);
    placeButton();
}

void TFilenameEdit::setFilter(const QString& filter) {
    fileTypes_.clear();
    const QStringList parts = filter.split(u'|');
    // Pairs are taken two at a time, so a description without a pattern is dropped: "A|*.a|B"
    // gives one type.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        fileTypes_.append({parts[i], parts[i + 1]});
    // The previous index may lie beyond the new list.
    filterIndex_ = 0;
}

QString TFilenameEdit::filter() const {
    QStringList parts;
    for (const auto& type : fileTypes_)
        parts << type.description << type.pattern;
    return parts.join(u'|');
}

QStringList TFilenameEdit::dialogNameFilters() const {
    QStringList filters;
    for (const auto& type : fileTypes_)
        filters << QStringLiteral("%1 (%2)").arg(type.description, dialogPattern(type.pattern));
    return filters;
}

std::optional<TFilenameEdit::Preset> TFilenameEdit::presetFromText(const QString& text) {
    const QString path = unquoted(text);
    // Blank text or text over MaxPathLength offers no preset.
    if (path.trimmed().isEmpty() || path.size() > MaxPathLength)
        return std::nullopt;
    for (QChar c : path) {
        // Control characters or a quote inside the name refuse the preset.
        if (c.unicode() < 0x20 || c == u'"')
            return std::nullopt;
    }
    const QFileInfo info(path);
    if (info.fileName().isEmpty())
        return std::nullopt;
    Preset preset{.folder = {}, .fileName = info.fileName()};
    // A bare name such as "x.fb" has the path ".", which is a folder; the separator check keeps
    // the previous folder instead of the working directory.
    const bool hasFolderPart = path.contains(u'/') || path.contains(QDir::separator());
    if (hasFolderPart && QFileInfo(info.path()).isDir())
        preset.folder = info.absolutePath();
    return preset;
}

QString TFilenameEdit::textForPath(const QString& path) {
    // Text that already starts with a quote is left unchanged, so it is never quoted twice.
    if (path.contains(u' ') && !path.startsWith(u'"'))
        return u'"' + path + u'"';
    return path;
}

void TFilenameEdit::browse() {
    // Text that offers no preset leaves the previous dialog's folder and name in place.
    if (const auto preset = presetFromText(text())) {
        if (!preset->folder.isEmpty())
            initialDir_ = preset->folder;
        dialogFileName_ = preset->fileName;
    }

    QFileDialog dialog(this, DialogTitle);
    dialog.setObjectName(QStringLiteral("BrowseDialog"));
    // Qt's own dialog, whatever the desktop: a desktop's dialog speaks the
    // user's language and can be resized, and this one must do neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(false);

    const QStringList filters = dialogNameFilters();
    dialog.setNameFilters(filters);
    // A filter list left empty by setFilter selects nothing here.
    if (filterIndex_ >= 0 && filterIndex_ < filters.size())
        dialog.selectNameFilter(filters[filterIndex_]);
    // The dialog folds runs of blanks in filter names; the descriptions are
    // shown exactly as given.
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        for (int i = 0; i < types->count() && i < fileTypes_.size(); ++i)
            types->setItemText(i, fileTypes_[i].description);
    }
    if (!initialDir_.isEmpty())
        dialog.setDirectory(initialDir_);
    if (!dialogFileName_.isEmpty())
        dialog.selectFile(dialogFileName_);
    // Fixed to its size hint, so the dialog cannot be resized.
    dialog.setFixedSize(dialog.sizeHint());

    // A confirmation with no file selected counts as a cancel.
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The focus returns to the field whether or not the dialog was confirmed.
    setFocus(Qt::OtherFocusReason);
    if (!accepted)
        return;

    const QString path =
        QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath());
    // The dialog may report the filter with or without its pattern part.
    const QString chosenFilter = dialog.selectedNameFilter().simplified();
    // When no filter matches, the previous index stays.
    for (int i = 0; i < fileTypes_.size(); ++i) {
        if (chosenFilter == filters[i].simplified() ||
            chosenFilter == fileTypes_[i].description.simplified()) {
            filterIndex_ = i;
            break;
        }
    }
    const QFileInfo chosen(path);
    initialDir_ = chosen.absolutePath();
    dialogFileName_ = chosen.fileName();
    setText(textForPath(path));
}

void TFilenameEdit::placeButton() {
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // With a frame of 2 pixels and a 393×24 field, the button is placed at x = 370, 21 wide and 20
    // high.
    button_->setGeometry(width() - frame - ButtonWidth, frame, ButtonWidth, height() - 2 * frame);
}

void TFilenameEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeButton();
}

void TFilenameEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
        browse();
        return;
    }
    // The line edit handles the key first; only afterwards is Return, Enter or Escape marked as
    // taken.
    QLineEdit::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Never let these reach a button of the window.
        event->accept();
        break;
    default:
        break;
    }
}

void TFilenameEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
    // Only focus reached from the keyboard selects the text; a click keeps the caret where it
    // landed.
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        selectAll();
        break;
    default:
        break;
    }
}

} // namespace rozpakuj
