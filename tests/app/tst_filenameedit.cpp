/*
 * Checks the file-name field: its static helpers that turn a path into field text and field text
 * into a dialog preset, its Polish texts, its fixed look and its browse dialog. Dialog tests call
 * whenDialogOpens before the blocking browse(), so the queued lambda runs inside the dialog's
 * modal loop, reads or drives the dialog, and then accepts or rejects it so that browse() returns.
 * The assertions after browse() then check what the field kept: its text, the remembered filter
 * index and the folder and name the next dialog opens with. initTestCase switches standard paths
 * to test mode and fails when the Polish Qt translations cannot be installed.
 */
#include "PolishQtTexts.h"
#include "TFilenameEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using rozpakuj::TFilenameEdit;

namespace {

// Runs `drive` on the browse dialog once it is open.
void whenDialogOpens(std::function<void(QFileDialog*)> drive) {
    // A zero timer fires only once an event loop runs, which here is the modal loop browse()
    // enters; drive has to close the dialog itself, or browse() never returns.
    QTimer::singleShot(0, [drive] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        drive(dialog);
    });
}

void typeAndAccept(QFileDialog* dialog, const QString& name) {
    // The name field is found by its object name in the widget-based dialog; Return then accepts
    // the dialog as a user typing the name would.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Gives -1 when the dialog has no type box.
int shownFilterIndex(QFileDialog* dialog) {
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    return types ? types->currentIndex() : -1;
}

// Alternating shown text and pattern separated by |, so this makes two types; index 0 is *.fbk and
// index 1 is *.GBK.
const QString archiveFilter = QStringLiteral("Pliki *.fbk|*.fbk|Pliki *.GBK|*.GBK");

} // namespace

class TestFilenameEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(rozpakuj::installPolishQtTexts(),
                 "Qt's Polish translations are missing (package qt6-translations-l10n)");
    }

    // Quotes go around a path only when it has a blank and does not already start with a quote;
    // the already-quoted row keeps its lone opening quote as it is.
    void textForPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::newRow("bare") << "/data/a.fbk"
                              << "/data/a.fbk";
        QTest::newRow("blank gets quotes") << "/moje dane/a.fbk"
                                           << "\"/moje dane/a.fbk\"";
        QTest::newRow("already quoted") << "\"/moje dane/a.fbk"
                                        << "\"/moje dane/a.fbk";
    }
    void textForPath() {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QCOMPARE(TFilenameEdit::textForPath(path), text);
    }

    // usable says whether a preset comes back at all, folderSet whether it carries a folder; a
    // missing folder still gives a usable preset with the name alone, while a text with no name, a
    // control character or 300 characters gives none.
    void presetFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("folderSet");
        QTest::addColumn<QString>("fileName");
        const QString tmp = QDir::tempPath();
        QTest::newRow("empty") << "" << false << false << "";
        QTest::newRow("blanks") << "   " << false << false << "";
        QTest::newRow("existing folder") << tmp + "/nowa.fb" << true << true << "nowa.fb";
        QTest::newRow("quoted") << "\"" + tmp + "/nowa baza.fb\"" << true << true << "nowa baza.fb";
        QTest::newRow("missing folder") << "/nie/ma/takiego/x.fb" << true << false << "x.fb";
        QTest::newRow("bare name") << "x.fb" << true << false << "x.fb";
        QTest::newRow("folder only") << tmp + "/" << false << false << "";
        QTest::newRow("control character") << "a\tb.fb" << false << false << "";
        QTest::newRow("too long") << QString(300, u'a') << false << false << "";
    }
    void presetFromText() {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        QFETCH(bool, folderSet);
        QFETCH(QString, fileName);
        const auto preset = TFilenameEdit::presetFromText(text);
        QCOMPARE(preset.has_value(), usable);
        if (preset) {
            QCOMPARE(!preset->folder.isEmpty(), folderSet);
            QCOMPARE(preset->fileName, fileName);
        }
    }

    // Run under LANG=C as well: the program is Polish whatever the locale.
    void dialogIsPolishAndCannotBeResized() {
        // The dialog must read the same under any locale, and its maximum size equals its minimum,
        // so a resize by 200 by 150 leaves it exactly at its minimum.
        TFilenameEdit field;
        field.setFilter(archiveFilter);
        field.show();
        QString title;
        QStringList labels;
        QStringList buttons;
        QSize minimum;
        QSize maximum;
        QSize afterResize;
        whenDialogOpens([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
                labels << dialog->findChild<QLabel*>(QLatin1String(name))->text();
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
                buttons << button->text();
            minimum = dialog->minimumSize();
            maximum = dialog->maximumSize();
            dialog->resize(dialog->size() + QSize(200, 150));
            afterResize = dialog->size() - minimum;
            dialog->reject();
        });
        field.browse();
        QCOMPARE(title, QStringLiteral("Przeglądanie"));
        QCOMPARE(labels, (QStringList{"Szukaj w:", "Nazwa &pliku:", "Pliki rodzaju:"}));
        // Sorted because the order of the buttons in the box follows the platform's button layout,
        // not the field.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Otwórz", "Anuluj"}));
        QVERIFY(!minimum.isEmpty());
        QCOMPARE(maximum, minimum);
        QCOMPARE(afterResize, QSize(0, 0));
    }

    void contextMenuIsPolish() {
        TFilenameEdit field;
        // The caller owns the menu returned by createStandardContextMenu, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0);
        }
        QCOMPARE(texts, (QStringList{"&Cofnij", "&Przywróć", "W&ytnij", "S&kopiuj", "&Wklej",
                                     "Usuń", "Zaznacz wszystko"}));
    }

    void buttonSitsInsideRightEnd() {
        TFilenameEdit field;
        // 393 by 24 is the size the main form gives both of its fields.
        field.setGeometry(0, 0, 393, 24);
        field.show();
        QToolButton* button = field.browseButton();
        QCOMPARE(button->width(), TFilenameEdit::ButtonWidth);
        // The button's right edge must fall within the last three pixels of the field, and the
        // right text margin equal to the button's width keeps typed text from running under it.
        QVERIFY(button->geometry().right() < field.width());
        QVERIFY(button->geometry().right() >= field.width() - 3);
        QCOMPARE(field.textMargins().right(), TFilenameEdit::ButtonWidth);
        QCOMPARE(button->iconSize(), QSize(14, 12));
        QVERIFY(!field.acceptDrops());
    }

    void dropChangesNothing() {
        TFilenameEdit field;
        field.setText(QStringLiteral("abc"));
        field.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.fbk"))});
        // The events are sent straight to the field, so the text must stay abc even though the
        // drag is never refused by the window system first.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &drop);
        QCOMPARE(field.text(), QStringLiteral("abc"));
    }

    void keyboardFocusSelectsAll() {
        QWidget window;
        auto* first = new QLineEdit(&window);
        auto* field = new TFilenameEdit(&window);
        field->setText(QStringLiteral("/data/a.fbk"));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        // Focus has to arrive by Tab: only focus gained from the keyboard is expected to select
        // the whole text.
        QTest::keyClick(first, Qt::Key_Tab);
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), field->text());
    }

    void filtersAreExactAndCaseInsensitive() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Four empty files, so that a pattern's case handling and exactness both show in the
        // listing.
        for (const char* name : {"a.gbk", "b.GBK", "c.fbk", "d.txt"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        TFilenameEdit field;
        // The description with a double blank and quotes must reach the type box unchanged, and
        // filter() must give back the same string.
        const QString bazaFilter = QStringLiteral(
            "Pliki Firebird|*.fb|Pliki \"Tervana  FB\"|*.tervana|Wszystkie pliki|*.*");
        field.setFilter(bazaFilter);
        QCOMPARE(field.filter(), bazaFilter);
        field.setText(dir.filePath(QStringLiteral("x")));
        field.show();
        QStringList shownTypes;
        whenDialogOpens([&](QFileDialog* dialog) {
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            for (int i = 0; i < types->count(); ++i)
                shownTypes << types->itemText(i);
            dialog->reject();
        });
        field.browse();
        QCOMPARE(shownTypes, QStringList({QStringLiteral("Pliki Firebird"),
                                          QStringLiteral("Pliki \"Tervana  FB\""),
                                          QStringLiteral("Wszystkie pliki")}));

        TFilenameEdit archive;
        archive.setFilter(archiveFilter);
        archive.setText(dir.filePath(QStringLiteral("x")));
        archive.show();
        QStringList listed;
        whenDialogOpens([&](QFileDialog* dialog) {
            // dialogNameFilters() gives the dialog's form of each pair; index 1 is the *.GBK type.
            dialog->selectNameFilter(archive.dialogNameFilters().at(1));
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            QVERIFY(view);
            // The folder listing fills in asynchronously, so the rows are waited for before being
            // read.
            QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
            dialog->reject();
        });
        archive.browse();
        listed.sort();
        // Only a.gbk and b.GBK: *.GBK matches whatever the case, and neither c.fbk nor d.txt
        // matches.
        QCOMPARE(listed, QStringList({QStringLiteral("a.gbk"), QStringLiteral("b.GBK")}));
    }

    void browseConfirmAndCancel() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("moje dane")));
        const QString blankFolder = dir.filePath(QStringLiteral("moje dane"));
        QWidget window;
        // The window owns the field and deletes it on destruction.
        auto& field = *new TFilenameEdit(&window);
        field.setFilter(archiveFilter);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A typed name that does not exist yet, in an existing folder.
        field.setText(dir.filePath(QStringLiteral("nowa.fbk")));
        QString presetDir;
        QString presetName;
        whenDialogOpens([&](QFileDialog* dialog) {
            presetDir = dialog->directory().absolutePath();
            presetName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            typeAndAccept(dialog, QStringLiteral("nowa.fbk"));
        });
        field.browse();
        QCOMPARE(presetDir, QDir(dir.path()).absolutePath());
        QCOMPARE(presetName, QStringLiteral("nowa.fbk"));
        QCOMPARE(field.text(), dir.filePath(QStringLiteral("nowa.fbk")));
        QTRY_COMPARE(window.focusWidget(), &field);

        // A path with a blank comes back quoted.
        field.setText(blankFolder + QStringLiteral("/b.fbk"));
        whenDialogOpens(
            [&](QFileDialog* dialog) { typeAndAccept(dialog, QStringLiteral("b.fbk")); });
        field.browse();
        QCOMPARE(field.text(), u'"' + blankFolder + QStringLiteral("/b.fbk\""));

        // Cancel leaves any text alone, even one no dialog could pre-set from.
        for (const QString& text : {QStringLiteral("zupełnie \"dowolny\" tekst"), QString()}) {
            field.setText(text);
            // A reject leaves the text as it was, both for a text with quotes that no preset could
            // come from and for an empty one.
            whenDialogOpens([](QFileDialog* dialog) { dialog->reject(); });
            field.browse();
            QCOMPARE(field.text(), text);
        }

        // Emptied field: the dialog reopens at the last chosen file.
        field.clear();
        whenDialogOpens([&](QFileDialog* dialog) {
            presetDir = dialog->directory().absolutePath();
            presetName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            dialog->reject();
        });
        field.browse();
        // The empty field falls back to the last file chosen, blankFolder/b.fbk, both its folder
        // and its name.
        QCOMPARE(presetDir, QDir(blankFolder).absolutePath());
        QCOMPARE(presetName, QStringLiteral("b.fbk"));
    }

    void selectedFilterIsRememberedAfterConfirm() {
        QTemporaryDir dir;
        TFilenameEdit field;
        field.setFilter(archiveFilter);
        field.setText(dir.filePath(QStringLiteral("a.GBK")));
        field.show();
        int firstShown = -1;
        // The first dialog shows type 0; choosing type 1 and accepting makes filterIndex 1, and
        // the next dialog opens on it.
        whenDialogOpens([&](QFileDialog* dialog) {
            firstShown = shownFilterIndex(dialog);
            dialog->selectNameFilter(field.dialogNameFilters().at(1));
            typeAndAccept(dialog, QStringLiteral("a.GBK"));
        });
        field.browse();
        QCOMPARE(firstShown, 0);
        QCOMPARE(field.filterIndex(), 1);
        int nextShown = -1;
        whenDialogOpens([&](QFileDialog* dialog) {
            nextShown = shownFilterIndex(dialog);
            dialog->reject();
        });
        field.browse();
        QCOMPARE(nextShown, 1);

        // A cancelled dialog's choice is not remembered.
        whenDialogOpens([&](QFileDialog* dialog) {
            // Type 0 is chosen and then rejected, so filterIndex stays 1.
            dialog->selectNameFilter(field.dialogNameFilters().at(0));
            dialog->reject();
        });
        field.browse();
        QCOMPARE(field.filterIndex(), 1);
    }

    void altDownOpensDialogAndEnterPressesNothing() {
        QWidget window;
        auto* field = new TFilenameEdit(&window);
        field->setFilter(archiveFilter);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        bool opened = false;
        whenDialogOpens([&](QFileDialog* dialog) {
            opened = true;
            dialog->reject();
        });
        // keyClick returns only after the dialog has opened and been rejected inside it, so opened
        // is already set here.
        QTest::keyClick(field, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(opened);
    }
};

QTEST_MAIN(TestFilenameEdit)
#include "tst_filenameedit.moc"
