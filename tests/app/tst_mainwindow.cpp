/*
 * Checks the main form as a user meets it: each control's place, font, text and visibility at
 * start, the focus and Tab order, which keys click a button, how the bold wait label is drawn,
 * that resizing moves nothing, and the captions and width of message boxes. Modal boxes are
 * answered by a zero-timer lambda queued before the call that opens them, which runs inside the
 * box's loop and closes it with a key. The last tests start the program through PROGRAM_PROBE as a
 * child process and judge it by its exit code and standard output. initTestCase sets the
 * application title that plain messages take as their caption.
 */
#include "Application.h"
#include "MessageBoxes.h"
#include "TFilenameEdit.h"
#include "TForm1.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

using rozpakuj::TFilenameEdit;
using rozpakuj::TForm1;

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // A missing child ends the whole run with qFatal instead of returning null, since each caller
    // uses the pointer at once.
    template <typename T> T* child(TForm1& form, const char* name) {
        auto* widget = form.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }

private Q_SLOTS:
    void initTestCase() {
        // This is the caption of plain messages, checked in messageBoxCaptions, and not the form's
        // own title checked in startState.
        rozpakuj::Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
    }

    void startState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("visible");
        // Columns are object name, geometry, shown text, font pixel size, bold and visible; only
        // Label3 starts hidden, bold at 11 pixels.
        QTest::newRow("Label1") << "Label1" << QRect(24, 24, 73, 14) << "Plik archiwum" << 12
                                << false << true;
        QTest::newRow("ArchEd") << "ArchEd" << QRect(24, 44, 393, 24) << "" << 13 << false << true;
        QTest::newRow("Label2") << "Label2" << QRect(24, 96, 88, 14) << "Plik bazy danych" << 12
                                << false << true;
        QTest::newRow("bazaFn") << "bazaFn" << QRect(24, 124, 393, 24) << "" << 13 << false << true;
        QTest::newRow("RozpakBtn")
            << "RozpakBtn" << QRect(24, 176, 137, 33) << "Rozpakuj" << 12 << false << true;
        QTest::newRow("Button1") << "Button1" << QRect(280, 176, 137, 33) << "Zamknij" << 12
                                 << false << true;
        QTest::newRow("Label3") << "Label3" << QRect(24, 232, 100, 13) << "Proszę czekać...." << 11
                                << true << false;
    }
    void startState() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, visible);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QStringLiteral("Rozpakowanie archiwum InterBase/Firebird"));
        QCOMPARE(form.size(), QSize(463, 266));
        auto* widget = form.findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->font().pixelSize(), pixelSize);
        QCOMPARE(widget->font().bold(), bold);
        QCOMPARE(widget->isVisible(), visible);
        QString shown;
        // The text is read from whichever of label, push button or line edit the widget turns out
        // to be, and stays empty for anything else.
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            shown = button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            shown = field->text();
        QCOMPARE(shown, text);
    }

    void focusStartsOnRestoreButtonAndTabCycles() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_COMPARE(QApplication::focusWidget(), child<QPushButton>(form, "RozpakBtn"));
        // From the restore button, four Tabs go through both fields and both buttons and the fifth
        // wraps to ArchEd.
        const QStringList cycle{"ArchEd", "Button1", "bazaFn", "RozpakBtn", "ArchEd"};
        for (const QString& expected : cycle) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), expected);
        }
    }

    void enterAndEscapeInAFieldPressNothing() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QSignalSpy restore(child<QPushButton>(form, "RozpakBtn"), &QPushButton::clicked);
        QSignalSpy close(child<QPushButton>(form, "Button1"), &QPushButton::clicked);
        // Return, keypad Enter and Escape in either field must neither click a button nor close
        // the form.
        for (const char* name : {"ArchEd", "bazaFn"}) {
            auto* field = child<TFilenameEdit>(form, name);
            field->setFocus();
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(field, key);
        }
        QCOMPARE(restore.count(), 0);
        QCOMPARE(close.count(), 0);
        QVERIFY(form.isVisible());
    }

    void keysOnAFocusedButtonClickIt_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<bool>("clicks");
        for (const char* button : {"RozpakBtn", "Button1"}) {
            // Adds a row named after the button and the key, fills in the button column and
            // returns the row so the caller appends the rest.
            const auto row = [button](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", button, name) << QString::fromLatin1(button);
            };
            row("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << true;
            row("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << true;
            row("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << true;
            // A held Enter arrives as autorepeat events and must not click.
            row("held Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << false;
        }
    }
    void keysOnAFocusedButtonClickIt() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeated);
        QFETCH(bool, clicks);
        // A target that exists: the restore command only says so, and sends nothing.
        QTemporaryFile existing;
        QVERIFY(existing.open());
        TForm1 form;
        // Any name: an empty field is refused before the target is looked at.
        child<TFilenameEdit>(form, "ArchEd")->setText(existing.fileName() + QStringLiteral(".fbk"));
        child<TFilenameEdit>(form, "bazaFn")->setText(existing.fileName());
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* pushButton = child<QPushButton>(form, qPrintable(button));
        pushButton->setFocus();
        QSignalSpy clicked(pushButton, &QPushButton::clicked);
        QString boxText;
        // Answers the box the click opens; when no box opens, boxText stays empty.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        const auto mods = Qt::KeyboardModifiers(modifiers);
        if (repeated) {
            // The last argument marks the event as autorepeat.
            QKeyEvent press(QEvent::KeyPress, key, mods, QStringLiteral("\r"), true);
            QApplication::sendEvent(pushButton, &press);
            QKeyEvent release(QEvent::KeyRelease, key, mods, QStringLiteral("\r"), true);
            QApplication::sendEvent(pushButton, &release);
        } else {
            QTest::keyClick(pushButton, Qt::Key(key), mods);
        }
        QCOMPARE(clicked.count(), clicks ? 1 : 0);
        if (button == QLatin1String("Button1")) {
            // A click on Button1 closes the form, so it stays visible only when no click was
            // expected.
            QCOMPARE(form.isVisible(), !clicks);
        } else {
            // The expected text is the message, two carriage returns, then the target's name.
            QCOMPARE(boxText, clicks ? QStringLiteral("Plik o tej nazwie już istnieje\r\r") +
                                           existing.fileName()
                                     : QString());
            // The restore button must be usable again once the box is answered.
            QVERIFY(pushButton->isEnabled());
        }
    }

    // The designed face has no bold style of its own; what counts is what is drawn.
    void waitLabelIsDrawnBold() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* label3 = child<QLabel>(form, "Label3");
        label3->show();
        QLabel regular(label3->text());
        QFont font = label3->font();
        font.setBold(false);
        regular.setFont(font);
        regular.setPalette(label3->palette());
        regular.resize(label3->size());
        // Counts the pixels with a gray level below 128, taken as ink.
        const auto ink = [](const QImage& image) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
            return dark;
        };
        const int bold = ink(label3->grab().toImage());
        const int plain = ink(regular.grab().toImage());
        QVERIFY(plain > 0);
        // Bold must draw at least 1.3 times the regular ink: with 200 dark pixels regular, bold
        // needs 260 or more.
        QVERIFY2(
            bold * 10 >= plain * 13,
            qPrintable(QStringLiteral("bold %1 dark pixels, regular %2").arg(bold).arg(plain)));
    }

    void resizingMovesNothing() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Geometries are keyed by object name so that each child is compared with itself after
        // every resize.
        QMap<QString, QRect> before;
        for (auto* widget : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            before[widget->objectName()] = widget->geometry();
        // One size above and one below the designed 463 by 266.
        for (QSize size : {QSize(900, 700), QSize(200, 100)}) {
            form.resize(size);
            QTRY_COMPARE(form.size(), size);
            for (auto* widget : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QCOMPARE(widget->geometry(), before[widget->objectName()]);
        }
        // Neither a scroll area nor a layout is there to move the children.
        QVERIFY(form.findChildren<QScrollArea*>().isEmpty());
        QVERIFY(!form.layout());
    }

    void messageBoxCaptions() {
        QString plainCaption;
        QString plainText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            plainCaption = box->windowTitle();
            // The message label is found by its object name, MessageText.
            plainText = box->findChild<QLabel*>(QStringLiteral("MessageText"))->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        rozpakuj::MessageBoxes::showMessage(QStringLiteral("Wystąpił błąd"));
        QCOMPARE(plainCaption, QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QCOMPARE(plainText, QStringLiteral("Wystąpił błąd"));

        QString systemCaption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            systemCaption = box->windowTitle();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Ok with IconWarning must give the caption passed in, a warning icon, and IdOk once
        // Return answers the box.
        const int result = rozpakuj::MessageBoxes::messageBox(
            QStringLiteral("tekst"), QStringLiteral("Operacja niedostępna"),
            rozpakuj::mb::Ok | rozpakuj::mb::IconWarning);
        QCOMPARE(systemCaption, QStringLiteral("Operacja niedostępna"));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(result, int(rozpakuj::mb::IdOk));
    }

    void longPlainMessageWrapsAtHalfTheScreen() {
        int width = 0;
        QTimer::singleShot(0, [&] {
            auto* box = QApplication::activeModalWidget();
            width = box->findChild<QLabel*>(QStringLiteral("MessageText"))->width();
            QTest::keyClick(box, Qt::Key_Return);
        });
        rozpakuj::MessageBoxes::showMessage(
            QString(400, u'x').replace(QStringLiteral("xxxxx"), QStringLiteral("xxxx ")));
        QVERIFY(width > 0);
        // The wrapped label may be no wider than half the primary screen.
        QVERIFY(width <= QGuiApplication::primaryScreen()->geometry().width() / 2);
    }

    void everyWayOfClosingEndsWithCodeZero_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Button1") << "button";
        // The row's value is the argument that tells the probe how to close the window.
        QTest::newRow("close box, system menu, Alt+F4") << "window-system";
    }
    void everyWayOfClosingEndsWithCodeZero() {
        QFETCH(QString, how);
        QProcess probe;
        probe.start(QStringLiteral(PROGRAM_PROBE), {how});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(probe.readAllStandardOutput().contains("shown"), "the window was never shown");
    }

    void missingClientLibraryShowsNoWindow() {
        // A copy in a folder of the test's own: the crash reporter writes its
        // report beside the executable.
        QTemporaryDir dir;
        // The probe is copied so the crash report it writes beside itself lands in this temporary
        // folder.
        const QString copy = dir.filePath(QStringLiteral("program_probe"));
        QVERIFY(QFile::copy(QStringLiteral(PROGRAM_PROBE), copy));
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The client library is pointed at a path that does not exist, so start-up must fail
        // before the window shows.
        env.insert(QStringLiteral("ROZPAKUJ_CLIENT_LIBRARY"),
                   QStringLiteral("/nonexistent/libfbclient.so.2"));
        probe.setProcessEnvironment(env);
        probe.start(copy, {QStringLiteral("start-up")});
        QVERIFY(probe.waitForFinished(30000));
        const QByteArray output = probe.readAllStandardOutput();
        QVERIFY2(!output.contains("shown"), output.constData());
        // The crash reporter takes it; its dialog is left by Escape.
        QVERIFY2(output.contains("crash dialog: program_probe, continue disabled"),
                 output.constData());
        // The failed start-up must end with exit code 1.
        QCOMPARE(probe.exitCode(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
