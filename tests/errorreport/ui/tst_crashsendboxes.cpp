/*
 * Checks that the widget boxes of a crash-report send always appear on the GUI thread, even when
 * another thread asks for them. One test has a worker thread show and then hide the progress box
 * while the main thread inspects it, using atomics as a handshake. The other test runs a send that
 * is forced to fail in the background. A polling timer accepts the modal failure box and records
 * its title, text and icon, which are then compared with the settings and the outcome.
 */
#include "RecordingMailHandler.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportSender.h"
#include "settings/CrashReporterSettings.h"
#include "ui/CrashSendBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace rozpakuj::errorreport;
using rozpakuj::test::RecordingMailHandler;

namespace {

// Returns the first visible progress dialog among all top-level windows, or null when none is
// shown; the tests use the null result to confirm the box went away.
QProgressDialog* visibleProgressBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QProgressDialog*>(w); box != nullptr && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// The boxes of a send come up on the GUI thread whichever thread sends.
class TestCrashSendBoxes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Test mode redirects standard writable locations, so loading the settings does not touch a
    // user's real configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void progressBoxFromTheSendingThread() {
        const CrashSendUi ui = CrashSendBoxes::widgets();
        std::atomic<bool> shown = false;
        std::atomic<bool> hide = false;
        std::atomic<bool> hidden = false;
        // The worker spins until the main thread has inspected the box; meanwhile QTRY_VERIFY
        // keeps the GUI event loop running, so a box created on the GUI thread can actually come
        // up.
        std::thread sending([&] {
            ui.showProgress(QStringLiteral("Wysyłanie raportu..."),
                            QStringLiteral("Przygotowanie załączników..."));
            shown = true;
            while (!hide)
                std::this_thread::yield();
            ui.hideProgress();
            hidden = true;
        });
        QTRY_VERIFY(shown);
        QProgressDialog* box = visibleProgressBox();
        QVERIFY(box != nullptr);
        // The box must live on the GUI thread even though the worker asked for it.
        QCOMPARE(box->thread(), QThread::currentThread());
        QCOMPARE(box->windowTitle(), QStringLiteral("Wysyłanie raportu..."));
        QCOMPARE(box->labelText(), QStringLiteral("Przygotowanie załączników..."));
        hide = true;
        // Waiting for `hidden` before the join keeps the atomics, captured by reference, alive for
        // as long as the worker uses them.
        QTRY_VERIFY(hidden);
        sending.join();
        QVERIFY(visibleProgressBox() == nullptr);
    }

    // The GUI thread waits for a background send that needs it for its boxes.
    void failureBoxDuringABackgroundSend() {
        // Fail mode makes the mail send fail, so the failure box is shown; the test skips when the
        // handler cannot run here.
        RecordingMailHandler handler(RecordingMailHandler::Mode::Fail);
        if (!handler.unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(handler.unavailable());
        QTemporaryDir folder;
        const auto settings = CrashReporterSettings::load();
        QVERIFY(settings);
        // The test needs the background path, where wait() blocks the GUI thread while the send
        // still needs it for its boxes.
        QVERIFY(settings->SendInBackgr);
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport({{{QStringLiteral("date/time"), QStringLiteral("2026-12-13")}}, {}});

        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Polls every 20 ms for a modal message box, records what it shows and accepts it; without
        // this the failure box would stop the send from finishing.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->accept();
            }
        });
        closer.start(20);

        CrashReportSender::Setup setup;
        setup.executableFolder = folder.path();
        setup.appFileName = QStringLiteral("rozpakuj");
        CrashReportSender sender(*settings, CrashSendBoxes::widgets(), setup);
        sender.send(crash);
        const CrashSendOutcome outcome = sender.wait();
        QCOMPARE(outcome.result, CrashSendResult::Failed);
        QCOMPARE(text, settings->SendFailMsg);
        QCOMPARE(title, QStringLiteral("rozpakuj"));
        QCOMPARE(icon, QMessageBox::Critical);
        // A failed send must leave the report unmarked, and no progress box may be left behind.
        QVERIFY(!crash->isSent());
        QVERIFY(visibleProgressBox() == nullptr);
    }
};

QTEST_MAIN(TestCrashSendBoxes)
#include "tst_crashsendboxes.moc"
