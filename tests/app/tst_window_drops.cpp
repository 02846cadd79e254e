// Files dragged onto the window from a file manager, delivered the way the
// window system delivers them (to the widget under the pointer, or the first
// one above it that takes drops).
#include "Application.h"
#include "TFilenameEdit.h"
#include "TForm1.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

using rozpakuj::TFilenameEdit;
using rozpakuj::TForm1;

// Checks drops of file URLs on the main form as the window system delivers them, with no real drag
// source involved. initTestCase fills a temporary folder with empty files and a subfolder. Each
// data row names the URLs, the spot on the form, the actions offered and whether a restore runs.
// drops() builds the mime data, sends a drag and then a drop to the form's window at that spot,
// and compares both filename fields with what the row expects. Each row gets a fresh form, so text
// from an earlier drop cannot carry over.
class TestWindowDrops : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    // Absolute path of `name` inside the temporary folder, which is removed together with the test
    // object.
    QString inFolder(const QString& name) const { return folder_.filePath(name); }

    // Point in the form's coordinates where a row drops. The browse button sits inside the target
    // field, so its centre is mapped up to the form. Any other name is looked up as an object
    // name.
    static QPoint centreOf(TForm1& form, const QString& place) {
        if (place == u"browse button of bazaFn") {
            auto* field = form.findChild<TFilenameEdit*>(QStringLiteral("bazaFn"));
            QToolButton* button = field->browseButton();
            return button->mapTo(&form, button->rect().center());
        }
        if (place == u"empty place")
            return {440, 250};
        auto* widget = form.findChild<QWidget*>(place);
        // A misspelt place stops the whole run at once instead of dropping at a wrong point.
        if (!widget)
            qFatal("no child %s", qPrintable(place));
        return widget->geometry().center();
    }

private Q_SLOTS:
    void initTestCase() {
        rozpakuj::Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QVERIFY(folder_.isValid());
        // Opening for writing creates each file empty, since only the names matter; one name holds
        // a blank to exercise quoting.
        for (const char* name : {"kopia.fbk", "druga kopia.fbk", "baza.fdb"}) {
            QFile file(inFolder(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Subfolder for the row that drops a folder, which must be refused.
        QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("folder")));
    }

    // Names in `urls` are files of the test's folder unless they hold "://".
    void drops_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("place");
        // Stored as an int and turned back into Qt::DropActions in drops().
        QTest::addColumn<int>("offered");
        // True keeps the restore button disabled during the drop, marking a restore in progress.
        QTest::addColumn<bool>("restoring");
        QTest::addColumn<bool>("accepted");
        // Expected texts of the two fields after the drop; an empty string means the field was
        // left untouched.
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("target");
        // The offer made by most rows; an accepted drop must pick an action other than move out of
        // it.
        const int copyOrMove = Qt::CopyAction | Qt::MoveAction;
        const QString kopia = inFolder(QStringLiteral("kopia.fbk"));
        const QString baza = inFolder(QStringLiteral("baza.fdb"));
        QTest::newRow("one file on the archive field")
            << QStringList{"kopia.fbk"} << "ArchEd" << copyOrMove << false << true << kopia << "";
        QTest::newRow("one file on the target field")
            << QStringList{"baza.fdb"} << "bazaFn" << copyOrMove << false << true << "" << baza;
        QTest::newRow("one file on the target field's browse button")
            << QStringList{"baza.fdb"} << "browse button of bazaFn" << copyOrMove << false << true
            << "" << baza;
        QTest::newRow("one file on a label")
            << QStringList{"kopia.fbk"} << "Label2" << copyOrMove << false << true << kopia << "";
        QTest::newRow("one file on a button") << QStringList{"kopia.fbk"} << "RozpakBtn"
                                              << copyOrMove << false << true << kopia << "";
        QTest::newRow("one file on an empty place") << QStringList{"kopia.fbk"} << "empty place"
                                                    << copyOrMove << false << true << kopia << "";
        // The path with a blank ends up wrapped in double quotes, the same form a chosen file
        // takes.
        QTest::newRow("a blank in the name: quoted as a chosen file")
            << QStringList{"druga kopia.fbk"} << "ArchEd" << copyOrMove << false << true
            << '"' + inFolder(QStringLiteral("druga kopia.fbk")) + '"' << "";
        // Accepted, and the check in drops() shows that the chosen action is not the move.
        QTest::newRow("a link offered, never a move")
            << QStringList{"kopia.fbk"} << "ArchEd" << int(Qt::LinkAction | Qt::MoveAction) << false
            << true << kopia << "";
        // More than one file is refused outright, on any field.
        QTest::newRow("two files") << QStringList{"kopia.fbk", "baza.fdb"} << "ArchEd" << copyOrMove
                                   << false << false << ""
                                   << "";
        QTest::newRow("two files on the target field")
            << QStringList{"kopia.fbk", "baza.fdb"} << "bazaFn" << copyOrMove << false << false
            << ""
            << "";
        QTest::newRow("an address on the web") << QStringList{"https://example.invalid/kopia.fbk"}
                                               << "ArchEd" << copyOrMove << false << false << ""
                                               << "";
        QTest::newRow("a folder") << QStringList{"folder"} << "Label1" << copyOrMove << false
                                  << false << ""
                                  << "";
        // Refused, because move is the only action offered and an accepted drop must never move.
        QTest::newRow("only a move offered")
            << QStringList{"kopia.fbk"} << "ArchEd" << int(Qt::MoveAction) << false << false << ""
            << "";
        // Refused both on a field and on the rest of the window while a restore runs.
        QTest::newRow("during a restore, on the archive field")
            << QStringList{"kopia.fbk"} << "ArchEd" << copyOrMove << true << false << ""
            << "";
        QTest::newRow("during a restore, on the window")
            << QStringList{"kopia.fbk"} << "Label1" << copyOrMove << true << false << ""
            << "";
    }
    void drops() {
        QFETCH(QStringList, urls);
        QFETCH(QString, place);
        QFETCH(int, offered);
        QFETCH(bool, restoring);
        QFETCH(bool, accepted);
        QFETCH(QString, archive);
        QFETCH(QString, target);
        TForm1 form;
        form.show();
        // Exposure gives the form a platform window, which handleDrag and handleDrop both need.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (restoring)
            form.setRestoreButtonEnabled(false);
        QMimeData data;
        QList<QUrl> list;
        // Anything holding "://" goes in as an absolute URL, so the web address stays non-local;
        // every other name becomes a local file URL.
        for (const QString& url : urls)
            list.append(url.contains(QStringLiteral("://")) ? QUrl(url)
                                                            : QUrl::fromLocalFile(inFolder(url)));
        data.setUrls(list);
        const QPoint at = centreOf(form, place);
        const auto actions = Qt::DropActions(offered);
        // Delivers a drag move at `at` through the platform layer, so Qt routes it to the widget
        // under the point or its first parent that accepts drops. The response tells whether the
        // drop would be taken.
        const QPlatformDragQtResponse drag = QWindowSystemInterface::handleDrag(
            form.windowHandle(), &data, at, actions, Qt::LeftButton, Qt::NoModifier);
        QCOMPARE(drag.isAccepted(), accepted);
        if (accepted)
            QVERIFY(drag.acceptedAction() != Qt::MoveAction);
        // Dropped even where it was refused: the window must still take nothing.
        QWindowSystemInterface::handleDrop(form.windowHandle(), &data, at, actions, Qt::LeftButton,
                                           Qt::NoModifier);
        // For refused rows both fields stay empty, which proves that the forced drop changed
        // nothing.
        QCOMPARE(form.archiveText(), archive);
        QCOMPARE(form.targetText(), target);
        // Ends the marked restore before the form is destroyed.
        if (restoring)
            form.setRestoreButtonEnabled(true);
    }
};

QTEST_MAIN(TestWindowDrops)
#include "tst_window_drops.moc"
