#pragma once

#include <QLineEdit>
#include <QList>
#include <QString>

#include <optional>

class QToolButton;

namespace rozpakuj {

// A single-line file-name field with a browse button inside its right end.
// Typing is free; the button (or Alt+Down) opens an Open dialog that also
// accepts a name that does not exist yet.
class TFilenameEdit : public QLineEdit {
    Q_OBJECT
public:
    struct FileType {
        QString description;
        QString pattern;
        friend bool operator==(const FileType&, const FileType&) = default;
    };

    // What the text offers to pre-set the dialog with.
    struct Preset {
        QString folder; // empty when the text names no existing folder
        QString fileName;
        friend bool operator==(const Preset&, const Preset&) = default;
    };

    static constexpr int ButtonWidth = 21;
    // The program is Polish whatever the user's locale.
    static inline const QString DialogTitle = QStringLiteral("Przeglądanie");

    explicit TFilenameEdit(QWidget* parent = nullptr);

    // "description|pattern|description|pattern…"
    void setFilter(const QString& filter);
    [[nodiscard]] QString filter() const;

    [[nodiscard]] QToolButton* browseButton() const { return button_; }

    // The file type selected when the last dialog was confirmed; the next
    // dialog opens with it.
    [[nodiscard]] int filterIndex() const { return filterIndex_; }

    [[nodiscard]] static std::optional<Preset> presetFromText(const QString& text);
    // The field's text for a chosen path: quoted when it holds a blank.
    [[nodiscard]] static QString textForPath(const QString& path);
    // Filter strings for the dialog, one per file type.
    [[nodiscard]] QStringList dialogNameFilters() const;

public Q_SLOTS:
    void browse();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void placeButton();

    QToolButton* button_;
    QList<FileType> fileTypes_;
    // Carried from one dialog to the next.
    QString initialDir_;
    QString dialogFileName_;
    int filterIndex_ = 0;
};

} // namespace rozpakuj
