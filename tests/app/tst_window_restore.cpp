// The restore button of the real window against the real server.
#include "Application.h"
#include "FirebirdFixture.h"
#include "RestoreRoute.h"
#include "RestoreSettings.h"
#include "TFilenameEdit.h"
#include "TForm1.h"
#include "TRestoreService.h"
#include "exceptionlog/ExceptionLog.h"
#include "storage/ExceptionLogFile.h"
#include "ui/ExceptionLogEffects.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using rozpakuj::TForm1;
using rozpakuj::test::FirebirdFixture;

namespace {

// Drives the real form against a server-backed Firebird fixture by clicking its restore button.
// The click returns only after the restore's own wait and its closing box, and timers keep firing
// meanwhile. BoxWatcher polls for each modal box, records its caption and text and answers it with
// Enter, so tests compare the exact sequence of boxes. Tests then check the wait label, the
// button, the restored row count, the exception log's dialog and file, and the progress shown in
// the caption and sent as launcher-entry signals that UpdateReceiver collects. The fixture is
// built once in initTestCase, and each test starts with ROZPAKUJ_REQUIRE_FIXTURE.
class UpdateReceiver : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> received;
public Q_SLOTS:
    // Connected through the SLOT macro with a QDBusMessage parameter, so it receives each whole
    // signal, arguments included, in arrival order.
    void update(const QDBusMessage& message) { received.append(message); }
};

struct Box {
    QString caption;
    QString text;
    // Defaulted equality lets QCOMPARE compare whole lists of boxes.
    friend bool operator==(const Box&, const Box&) = default;
};

// Records every modal box that opens and closes it with Enter, like a user
// who reads it and presses OK.
class BoxWatcher : public QObject {
public:
    // Polls every 10 ms instead of waiting for a signal, because a modal box runs its own event
    // loop, in which timers keep firing.
    BoxWatcher() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* box = QApplication::activeModalWidget();
            // A box stays the active modal widget until the Enter takes effect, so it is skipped
            // to record it only once. last_ is a QPointer and goes null when the box is destroyed,
            // so a later box at the same address still counts.
            if (!box || box == last_)
                return;
            last_ = box;
            QString text;
            // Message boxes give their text directly, and other dialogs are read through a label
            // named "MessageText"; a dialog with neither is recorded with empty text.
            if (auto* message = qobject_cast<QMessageBox*>(box))
                text = message->text();
            else if (auto* label = box->findChild<QLabel*>(QStringLiteral("MessageText")))
                text = label->text();
            boxes.append({box->windowTitle(), text});
            // Pressed on the next pass of the box's event loop. With the box as context, the call
            // is dropped if the box is already gone. Return activates the default button, which
            // the first restore test relies on to refuse closing.
            QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
        });
        timer_.start(10);
    }
    QList<Box> boxes;

private:
    QTimer timer_;
    QPointer<QWidget> last_;
};

} // namespace

class TestWindowRestore : public QObject {
    Q_OBJECT
    std::unique_ptr<FirebirdFixture> fixture_;

    QPushButton* restoreButton(TForm1& form) {
        return form.findChild<QPushButton*>(QStringLiteral("RozpakBtn"));
    }
    void fill(TForm1& form, const QString& archive, const QString& target) {
        form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("ArchEd"))->setText(archive);
        form.findChild<rozpakuj::TFilenameEdit*>(QStringLiteral("bazaFn"))->setText(target);
    }

private Q_SLOTS:
    void initTestCase() {
        rozpakuj::Application::setTitle(QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
    }

    void restoreShowsWaitLabelThenCompletion() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString target = fixture_->path(QStringLiteral("okno.fdb"));
        // The archive path is given in quotes, the form a chosen file with blanks takes, and the
        // restore must still go through.
        fill(form, u'"' + fixture_->archive() + u'"', target);

        auto* label = form.findChild<QLabel*>(QStringLiteral("Label3"));
        bool labelSeen = false;
        bool buttonDisabledMeanwhile = false;
        // Fires inside the restore's wait: proves the window keeps serving events.
        QTimer probe;
        bool closeRefused = false;
        // Runs every 5 ms inside the restore's wait; the captured flags are read only after
        // mouseClick returns.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (label->isVisible())
                labelSeen = true;
            // A disabled button with no box open means the restore is under way and no earlier
            // question is still showing.
            if (!restoreButton(form)->isEnabled() && !QApplication::activeModalWidget()) {
                buttonDisabledMeanwhile = true;
                // A close request while the server works asks first; the
                // watcher's Enter answers with the default, "Nie", and the
                // window stays.
                if (!closeRefused)
                    closeRefused = !form.close() && form.isVisible();
            }
        });
        probe.start(5);
        BoxWatcher watcher;
        // Returns only after the restore has finished and the completion box has been answered.
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);
        probe.stop();

        QVERIFY(labelSeen);
        QVERIFY(buttonDisabledMeanwhile);
        QVERIFY(closeRefused);
        // One question from the single close attempt, then the completion message.
        QCOMPARE(watcher.boxes,
                 QList<Box>({{"Rozpakowywanie Firebird/InterBase", "Przerwać rozpakowywanie?"},
                             {"Informacja", "Zakończono rozpakowywanie"}}));
        QVERIFY(!label->isVisible());
        QVERIFY(restoreButton(form)->isEnabled());
        // The focus is back on the button, not in a field whose text a key would replace.
        QCOMPARE(form.focusWidget(), restoreButton(form));
        // The restored database holds as many rows as the fixture's source, so the whole archive
        // went in.
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }

    void existingTargetIsRefusedAndNothingIsSent() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        TForm1 form;
        form.show();
        const QString target = fixture_->path(QStringLiteral("istnieje.fdb"));
        QFile existing(target);
        // An empty file at the target path is enough for the form to refuse it.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        fill(form, fixture_->archive(), target);
        BoxWatcher watcher;
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);
        // Two carriage returns separate the message from the path.
        QCOMPARE(watcher.boxes, QList<Box>({{"Operacja niedostępna",
                                             "Plik o tej nazwie już istnieje\r\r" + target}}));
        // No attach was counted, so the refusal came before any server work.
        QCOMPARE(form.FIBRestore().attachCount(), 0);
    }

    void truncatedArchiveTakesTheFailureRoadAndTheWindowStaysUsable() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString target = fixture_->path(QStringLiteral("niepelna.fdb"));
        fill(form, fixture_->truncatedArchive(), target);
        BoxWatcher watcher;
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);
        // Waits with QTRY, because the second box, from the application's exception handling, may
        // open after mouseClick has returned.
        QTRY_COMPARE(watcher.boxes.size(), 2);
        // The command's own box, then the application's handling of the same exception.
        QCOMPARE(watcher.boxes[0], (Box{"Rozpakowywanie Firebird/InterBase",
                                        "Wystąpił błąd podczas próby archiwizacji"}));
        QCOMPARE(watcher.boxes[1].caption, QStringLiteral("Rozpakowywanie Firebird/InterBase"));
        QVERIFY2(watcher.boxes[1].text.contains(target), qPrintable(watcher.boxes[1].text));
        QVERIFY(!form.findChild<QLabel*>(QStringLiteral("Label3"))->isVisible());
        QVERIFY(restoreButton(form)->isEnabled());
        // The failed restore leaves its partial database file behind.
        QVERIFY(QFile::exists(target));

        // Usable afterwards: a good archive restores into a new name.
        watcher.boxes.clear();
        // A new target name, because the file left behind would be refused as existing.
        fill(form, fixture_->archive(), fixture_->path(QStringLiteral("po_bledzie.fdb")));
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);
        QCOMPARE(watcher.boxes, QList<Box>({{"Informacja", "Zakończono rozpakowywanie"}}));
    }

    void failureReachesTheExceptionLogAfterTheCommandsBox() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        using namespace rozpakuj::errorreport;
        QTemporaryDir logFolder;
        QStringList order;
        QString dialogMessage;
        auto effects = exceptionLogWidgetEffects();
        // Replaces the log's dialog, so the call is recorded instead of shown and is never seen as
        // a modal box; the answer sends nothing.
        effects.dialog = [&](const ExceptionLogSettings&, const ExceptionLogDialogInput& input) {
            order << QStringLiteral("exception log");
            dialogMessage = input.message;
            return ExceptionLogDialogResult{ExceptionLogChoice::DontSend, false};
        };
        effects.screenshot = [] { return QImage(); };
        // Any call to terminate fails the test with the exit code it was given.
        effects.terminate = [](int code) {
            QFAIL(qPrintable(QStringLiteral("terminated: %1").arg(code)));
        };
        // Based at "rozpakuj" in a fresh temporary folder, so the file read below holds only this
        // test's report.
        ExceptionLog log(*ExceptionLogSettings::load(),
                         logFolder.filePath(QStringLiteral("rozpakuj")), effects);
        auto* app = qobject_cast<rozpakuj::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        app->addExceptionHandler([&](std::exception_ptr e) { return log.handle(e); });

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString target = fixture_->path(QStringLiteral("dziennik.fdb"));
        fill(form, fixture_->truncatedArchive(), target);
        BoxWatcher watcher;
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);
        // Waits for the log's dialog, which comes after the command's own box.
        QTRY_COMPARE(order.size(), 1);
        // The command's own box came first, then the exception log's dialog.
        QCOMPARE(watcher.boxes, QList<Box>({{"Rozpakowywanie Firebird/InterBase",
                                             "Wystąpił błąd podczas próby archiwizacji"}}));
        QVERIFY2(dialogMessage.contains(target), qPrintable(dialogMessage));
        // What the failure left behind, and that it stands in the way of a retry.
        QVERIFY2(dialogMessage.contains(QStringLiteral("Uszkodzony plik bazy pozostaje pod ścieżką "
                                                       "\"%1\"; przed ponowną próbą trzeba go "
                                                       "usunąć.")
                                            .arg(target)),
                 qPrintable(dialogMessage));
        // Reads back the report file that the log wrote next to its base name; exactly one report
        // must be stored.
        const auto stored = ExceptionLogFile(logFolder.filePath(QStringLiteral("rozpakuj.elf")),
                                             QStringLiteral("x"), {})
                                .reports();
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0]
                    .field(QStringLiteral("exception class"))
                    .startsWith(QStringLiteral("EFIBRestoreIncompleteError")));
        QVERIFY(restoreButton(form)->isEnabled());
        // Removes the handler, whose captures are this function's locals, so later failures cannot
        // reach a destroyed log.
        app->clearExceptionHandlers();
    }

    // Streamed to the server, the progress shows in the caption and on the
    // task bar entry (the launcher-entry signal on the session bus), rises
    // below 100 %, shows the last phase once the archive is in, reaches
    // 100 % at the end and ends with the caption back and the bar hidden.
    void progressShowsInCaptionAndTaskbar() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        // The entry of CTest that runs it gives it a bus of its own.
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus: run under dbus-run-session "
                  "(CTest's tst_window_restore_progress)");
        }
        UpdateReceiver receiver;
        // An empty service name matches the signal from any sender, and the receiver collects
        // every Update sent on this path.
        QVERIFY(QDBusConnection::sessionBus().connect(
            {}, QStringLiteral("/com/canonical/unity/launcherentry/rozpakuj"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"),
            &receiver, SLOT(update(QDBusMessage))));

        TForm1 form;
        rozpakuj::RestoreSettings settings;
        settings.server = QStringLiteral("localhost");
        settings.params = FirebirdFixture::params();
        // Points the form's restore service at the local server with the fixture's parameters.
        rozpakuj::RestoreRoute::apply(settings, form.FIBRestore());
        // The fixture's archive goes in well under the second after which a
        // real restore first shows its figure.
        form.setProgressTiming({std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString target = fixture_->path(QStringLiteral("postep.fdb"));
        fill(form, fixture_->archive(), target);
        // Saved before the restore to check afterwards that the changing captions moved nothing.
        const QRect buttonPlace = restoreButton(form)->geometry();
        const QSize windowSize = form.size();

        QStringList captions;
        connect(&form, &QWidget::windowTitleChanged, this,
                [&captions](const QString& title) { captions.append(title); });
        BoxWatcher watcher;
        QTest::mouseClick(restoreButton(form), Qt::LeftButton);

        QCOMPARE(watcher.boxes, QList<Box>({{"Informacja", "Zakończono rozpakowywanie"}}));
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        const QString caption = QStringLiteral("Rozpakowanie archiwum InterBase/Firebird");
        // The tail is fixed: the index-building phase, "100% — " and the plain caption, e.g. ["12%
        // — …", "57% — …", "budowanie indeksów… — …", "100% — …", caption].
        QVERIFY2(captions.size() >= 2, qPrintable(captions.join(u'|')));
        QCOMPARE(captions.constLast(), caption);
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(captions.at(captions.size() - 2), QStringLiteral("100% — ") + caption);
        // After the archive's last byte the server still builds the indexes:
        // said so, never 100 before the end.
        QCOMPARE(captions.at(captions.size() - 3),
                 QStringLiteral("budowanie indeksów… — ") + caption);
        int previous = -1;
        // Every caption before that tail must be a percentage, strictly rising and below 100, with
        // the plain caption after the dash.
        for (const QString& shown : captions.mid(0, captions.size() - 3)) {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("^(\\d+)% — (.*)$")).match(shown);
            QVERIFY2(match.hasMatch(), qPrintable(shown));
            QCOMPARE(match.captured(2), caption);
            QVERIFY(match.captured(1).toInt() > previous);
            QVERIFY(match.captured(1).toInt() < 100);
            previous = match.captured(1).toInt();
        }
        // Nothing of the window's layout moved.
        QCOMPARE(restoreButton(form)->geometry(), buttonPlace);
        QCOMPARE(form.size(), windowSize);

        // One launcher-entry update is expected for each caption change.
        QTRY_COMPARE(receiver.received.size(), captions.size());
        double last = -1;
        // The last message only hides the bar, so the loop stops before it. With 5 messages,
        // indexes 0 to 3 are checked: 0 to 2 must stay below 1.0, and 3 is the 100 % one, so
        // `last` ends at 1.0.
        for (qsizetype i = 0; i + 1 < receiver.received.size(); ++i) {
            const QDBusMessage& message = receiver.received.at(i);
            QCOMPARE(message.arguments().at(0).toString(),
                     QStringLiteral("application://rozpakuj.desktop"));
            const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().at(1));
            QVERIFY(properties.value(QStringLiteral("progress-visible")).toBool());
            const double progress = properties.value(QStringLiteral("progress")).toDouble();
            QVERIFY(progress > last);
            // Below 1.0 until the end: the last phase stands at 0.99.
            if (i + 2 < receiver.received.size())
                QVERIFY2(progress < 1.0, qPrintable(QString::number(i)));
            last = progress;
        }
        QCOMPARE(last, 1.0);
        // The final message turns progress-visible off.
        const QVariantMap hidden =
            qdbus_cast<QVariantMap>(receiver.received.constLast().arguments().at(1));
        QCOMPARE(hidden.value(QStringLiteral("progress-visible")).toBool(), false);
    }
};

// A rozpakuj::Application is built here because tests cast the application instance to it and add
// exception handlers to it.
int main(int argc, char** argv) {
    rozpakuj::Application app(argc, argv);
    TestWindowRestore test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_restore.moc"
