/*
 * Checks how CrashReportSender mails a crash report and what that does to the report file that
 * CrashReportWriter keeps in a temporary executable folder. Each test builds a CrashHandling,
 * calls send() and then wait(), whose CrashSendOutcome gives the result and the route. The compose
 * route gets the report file with the current report appended, plus a screenshot when one is kept;
 * when it fails, the sender falls back to a mailto link whose body is cut to fit. RecordedBoxes
 * captures the progress and failure boxes, and RecordingMailHandler records desktop mail calls or
 * skips the test when it cannot run.
 */
#include "RecordingMailHandler.h"
#include "crashreport/CompletionWorker.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportSender.h"
#include "crashreport/CrashReportWriter.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"
#include "storage/ReportFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <future>

using namespace rozpakuj::errorreport;
using rozpakuj::test::RecordingMailHandler;

namespace {

const QString AppName = QStringLiteral("rozpakuj");

// Unlike the reporter tests, these settings are used whole, plugins included.
CrashReporterSettings compiledIn() {
    auto s = CrashReporterSettings::load();
    if (!s)
        qFatal("the compiled-in crash reporter settings do not load");
    return *s;
}

// Builds a finished report with seven header fields and a call stack section; the stack and crc
// arguments let a test make reports that differ from each other.
Report sampleReport(const QString& message, const QString& stack = QStringLiteral("#0 main"),
                    const QString& crc = QStringLiteral("$00000001, $00000002, $00000003")) {
    return {{{QStringLiteral("date/time"), QStringLiteral("2026-12-13, 10:00:00.123")},
             {QStringLiteral("executable"), QStringLiteral("/opt/rozpakuj/rozpakuj")},
             {QStringLiteral("current module"), QStringLiteral("/opt/rozpakuj/rozpakuj")},
             {QStringLiteral("version"), QStringLiteral("1.0.0")},
             {QStringLiteral("callstack crc"), crc},
             {QStringLiteral("exception class"), QStringLiteral("EDatabaseError (Exception)")},
             {QStringLiteral("exception message"), message}},
            {{QStringLiteral("call stack"), stack}}};
}

// A 64 by 48 image whose pixels vary in all three channels: red and green alone give 3072 distinct
// colors, so saving it as an 8-bit indexed PNG must reduce them to 256 or fewer.
QImage sampleScreenshot() {
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    return image;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare alike.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The boxes a send asks for, recorded instead of shown.
struct RecordedBoxes {
    QList<QStringList> progress; // title, stage
    int progressHidden = 0;
    QList<QStringList> failures; // title, message

    // The lambdas capture this, so the RecordedBoxes must outlive every send that uses the
    // returned callbacks.
    CrashSendUi ui() {
        return {.showProgress =
                    [this](const QString& t, const QString& s) {
                        progress << QStringList{t, s};
                    },
                .hideProgress = [this] { ++progressHidden; },
                .showFailure =
                    [this](const QString& t, const QString& m) {
                        failures << QStringList{t, m};
                    }};
    }
};

// The values of `key` in a recorded "mailto" link, percent-decoded.
QStringList parameters(const QString& link, const QString& key) {
    QStringList values;
    // Takes the query after the first '?' and splits it on '&'; the key is the part before the
    // first '=', and the value keeps any later '=' and is percent-decoded, with '+' left as is.
    // For "mailto:a?subject=x%20y&body=z" and key subject the result is ["x y"].
    for (const QString& pair : link.mid(link.indexOf(u'?') + 1).split(u'&')) {
        if (pair.section(u'=', 0, 0) == key)
            values << QUrl::fromPercentEncoding(pair.section(u'=', 1).toLatin1());
    }
    return values;
}

} // namespace

class TestCrashReportSender : public QObject {
    Q_OBJECT

    QTemporaryDir folder_; // the executable's folder
    // Path of the report file in the executable folder, set once in initTestCase.
    QString reportFile_;
    // What the file held after writeEarlierReport, or empty when no earlier report was written, so
    // the expected contents can be built as earlierReports_ plus the new text in either case.
    QByteArray earlierReports_;

    // Puts one earlier report into the report file.
    void writeEarlierReport() {
        CrashHandling earlier;
        // Differs from the report under test in message, stack and crc.
        earlier.setReport(sampleReport(QStringLiteral("wcześniejszy błąd"),
                                       QStringLiteral("#0 inny"),
                                       QStringLiteral("$0000000A, $0000000B, $0000000C")));
        // QVERIFY returns only from this helper; a failure is still recorded for the test that
        // called it.
        QVERIFY(CrashReportWriter(compiledIn(), folder_.path()).write(earlier));
        earlierReports_ = contentOf(reportFile_);
        QVERIFY(!earlierReports_.isEmpty());
    }

    // Only the folder and file name are set; tests that add no compose or openMailto go through
    // the sender's own routes, which RecordingMailHandler records.
    CrashReportSender::Setup setup() const {
        CrashReportSender::Setup setup;
        setup.executableFolder = folder_.path();
        setup.appFileName = AppName;
        return setup;
    }

private Q_SLOTS:
    void initTestCase() {
        // Test mode points QStandardPaths at test-only folders, so any fallback location that the
        // sender or writer resolves does not touch the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(folder_.isValid());
        reportFile_ = folder_.filePath(QStringLiteral("raport_bledu.txt"));
    }
    // Each test starts without a report file and with no earlier content expected.
    void init() {
        QFile::remove(reportFile_);
        earlierReports_.clear();
    }

    void composeWindowGetsTheAttachments_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("reportFileBefore");
        QTest::addColumn<bool>("screenshot");
        QTest::addColumn<bool>("keepScreenshot");
        QTest::newRow("in the background") << true << true << true << true;
        QTest::newRow("on the calling thread") << false << true << true << true;
        QTest::newRow("no report file yet") << true << false << true << true;
        QTest::newRow("screenshot not kept") << true << true << true << false;
        QTest::newRow("no screenshot") << true << true << false << true;
    }
    void composeWindowGetsTheAttachments() {
        QFETCH(bool, background);
        QFETCH(bool, reportFileBefore);
        QFETCH(bool, screenshot);
        QFETCH(bool, keepScreenshot);
        RecordingMailHandler handler;
        if (!handler.unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(handler.unavailable());
        if (reportFileBefore)
            writeEarlierReport();
        CrashReporterSettings settings = compiledIn();
        settings.SendInBackgr = background;

        CompletionWorker worker;
        // The crash carries the sample screenshot or a null image; setAttachScreenshot decides
        // separately whether a screenshot goes with the mail.
        auto crash = std::make_shared<CrashHandling>(CrashFilter{},
                                                     screenshot ? sampleScreenshot() : QImage());
        crash->setAttachScreenshot(keepScreenshot);
        // Still being completed when the send starts: the send waits for it.
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        // The completion blocks on released until go is set. In the background case go is set only
        // after send() returns, so a send that waited for the report on this thread would hang the
        // test; on the calling thread it is set first, so the report can be finished.
        worker.complete(crash, [released](const ReportBuilder::Progress&) {
            released.wait();
            return sampleReport(QStringLiteral("biblioteka klienta się nie wczytała"));
        });
        if (!background)
            go.set_value();

        RecordedBoxes boxes;
        CrashReportSender sender(settings, boxes.ui(), setup());
        sender.send(crash);
        if (background)
            go.set_value();
        const CrashSendOutcome outcome = sender.wait();
        QCOMPARE(outcome.result, CrashSendResult::Sent);
        QCOMPARE(outcome.route, MailRoute::Compose);
        // Handed over, but the compose window may still be discarded.
        QVERIFY(!crash->isSent());
        QVERIFY(!sender.isRunning());

        // One progress box with the preparation stage, hidden exactly once, and no failure box.
        QCOMPARE(boxes.progress,
                 (QList<QStringList>{{"Wysyłanie raportu...", "Przygotowanie załączników..."}}));
        QCOMPARE(boxes.progressHidden, 1);
        QVERIFY(boxes.failures.isEmpty());

        const QStringList calls = handler.calls();
        QCOMPARE(calls.size(), 1);
        // The recipient comes from the compiled-in settings; subject and body are checked after
        // decoding.
        QVERIFY(calls[0].startsWith(QStringLiteral("mailto:wsparcie@rozpakuj.invalid?")));
        QCOMPARE(parameters(calls[0], QStringLiteral("subject")),
                 QStringList{QStringLiteral("raport błędu \"rozpakuj\"")});
        QCOMPARE(parameters(calls[0], QStringLiteral("body")),
                 QStringList{QStringLiteral("w załączniku znajduje się raport błędu")});
        const QStringList attached = parameters(calls[0], QStringLiteral("attach"));
        const bool withScreenshot = screenshot && keepScreenshot;
        // There are two attachments only when a screenshot exists and is to be attached; otherwise
        // the report goes alone.
        QCOMPARE(attached.size(), withScreenshot ? 2 : 1);

        // The report file with the current report added, or the report alone.
        QCOMPARE(QFileInfo(attached[0]).fileName(), QStringLiteral("bugreport.txt"));
        // Each stored report is its text followed by CRLF CRLF; the attachment is the earlier file
        // content with the current report appended, or just the current report when there was no
        // file.
        const QByteArray current = crash->currentText()->toUtf8() + "\r\n\r\n";
        QCOMPARE(contentOf(attached[0]), earlierReports_ + current);
        if (withScreenshot) {
            QCOMPARE(QFileInfo(attached[1]).fileName(), QStringLiteral("screenshot.png"));
            QImage sent;
            QVERIFY(sent.load(attached[1], "PNG"));
            // The screenshot goes out as an 8-bit indexed PNG of the original size.
            QCOMPARE(sent.format(), QImage::Format_Indexed8);
            QVERIFY(sent.colorCount() <= 256);
            QCOMPARE(sent.size(), QSize(64, 48));
        }
        // Nobody can say the mail left: the report file stays whole, and the
        // handed-over report goes into it once when the dialog is left.
        QCOMPARE(contentOf(reportFile_), earlierReports_);
        QVERIFY(CrashReportWriter(settings, folder_.path()).write(*crash));
        // A second write returns true yet adds nothing: the content below holds the current report
        // once.
        QVERIFY(CrashReportWriter(settings, folder_.path()).write(*crash));
        QCOMPARE(contentOf(reportFile_), earlierReports_ + current);
    }

    // A route that confirms the mail left (a stand-in: no desktop route can)
    // takes out of the report file what its attachment carried, and only that:
    // a report another instance writes during the send stays.
    void confirmedSendTakesOnlyWhatWasAttached() {
        writeEarlierReport();
        const CrashReporterSettings settings = compiledIn();
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport(QStringLiteral("potwierdzony")));
        // A second report with a different stack and crc, written during the send as another
        // instance would write it.
        CrashHandling meanwhile;
        meanwhile.setReport(sampleReport(QStringLiteral("w trakcie wysyłania"),
                                         QStringLiteral("#0 drugi"),
                                         QStringLiteral("$000000D1, $000000D2, $000000D3")));
        QByteArray attached;
        CrashReportSender::Setup confirming = setup();
        confirming.compose = [&](const MailMessage& m) {
            // Captures the attachment's bytes before the concurrent write, to compare with what
            // the file held when the send started.
            attached = contentOf(m.attachments.value(0));
            // A second instance writes its report while the mail is on its way.
            if (!CrashReportWriter(settings, folder_.path()).write(meanwhile))
                return MailResult::Failed;
            return MailResult::Delivered;
        };
        RecordedBoxes boxes;
        CrashReportSender sender(settings, boxes.ui(), confirming);
        sender.send(crash);
        QCOMPARE(sender.wait().result, CrashSendResult::Sent);
        QVERIFY(crash->isSent());
        const QByteArray current = crash->currentText()->toUtf8() + "\r\n\r\n";
        QCOMPARE(attached, earlierReports_ + current);
        // What went out is gone; the report written meanwhile is not, and the
        // sent report does not come back.
        QCOMPARE(contentOf(reportFile_), meanwhile.currentText()->toUtf8() + "\r\n\r\n");
        QVERIFY(!CrashReportWriter(settings, folder_.path()).write(*crash));
        QCOMPARE(contentOf(reportFile_), meanwhile.currentText()->toUtf8() + "\r\n\r\n");
    }

    // A route that confirms the mail left (a stand-in: no desktop route can).
    void confirmedSendIsNotWrittenAndTakesTheFile() {
        writeEarlierReport();
        const CrashReporterSettings settings = compiledIn();
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport(QStringLiteral("potwierdzony")));
        QList<MailMessage> composed;
        CrashReportSender::Setup confirming = setup();
        confirming.compose = [&](const MailMessage& m) {
            composed << m;
            return MailResult::Delivered;
        };
        RecordedBoxes boxes;
        CrashReportSender sender(settings, boxes.ui(), confirming);
        sender.send(crash);
        QCOMPARE(sender.wait().result, CrashSendResult::Sent);
        // Exactly one compose call: a confirmed route is not followed by the mailto link.
        QCOMPARE(composed.size(), 1);
        QVERIFY(crash->isSent());
        // Its content went out: the report file is gone, and the sent report
        // does not come back into it.
        QVERIFY(!QFile::exists(reportFile_));
        QVERIFY(!CrashReportWriter(settings, folder_.path()).write(*crash));
        QVERIFY(!QFile::exists(reportFile_));
    }

    void failedComposeFallsBackToTheMailtoLink_data() {
        QTest::addColumn<int>("stackLines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole report") << 3 << false;
        QTest::newRow("too long for a link") << 20000 << true;
    }
    void failedComposeFallsBackToTheMailtoLink() {
        QFETCH(int, stackLines);
        QFETCH(bool, cut);
        RecordingMailHandler handler;
        if (!handler.unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(handler.unavailable());
        // A compose tool that fails the way xdg-email does when its handler fails.
        QTemporaryDir tools;
        // A script named xdg-email that exits with status 4, placed first on PATH so it is found
        // before any installed one; the compose route fails, and the sender falls back to the
        // mailto link.
        const QString fake = tools.filePath(QStringLiteral("xdg-email"));
        {
            QFile script(fake);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexit 4\n");
        }
        // Owner read and execute only; without the execute bit the shell could not run it.
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);
        // Restores PATH when the test leaves, including through a failed QVERIFY.
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        writeEarlierReport();
        QStringList stack;
        // Each line has non-ASCII letters; 20000 lines of 11 to 15 characters make well over
        // 200000 characters, far beyond what a link holds, while 3 lines fit.
        for (int i = 0; i < stackLines; ++i)
            stack << QStringLiteral("#%1 ramka_ąę").arg(i);
        auto crash = std::make_shared<CrashHandling>();
        // The message holds &, ?, #, % and a CRLF, all characters a link must encode; the uncut
        // body must still decode to the exact report text.
        crash->setReport(
            sampleReport(QStringLiteral("Zażółć & ? # 100%\r\ndruga linia"), stack.join(u'\n')));
        RecordedBoxes boxes;
        CrashReportSender sender(compiledIn(), boxes.ui(), setup());
        sender.send(crash);
        const CrashSendOutcome outcome = sender.wait();
        QCOMPARE(outcome.result, CrashSendResult::Sent);
        QCOMPARE(outcome.route, MailRoute::Mailto);
        QVERIFY(!crash->isSent());
        QVERIFY(boxes.failures.isEmpty());
        // The report file stays as it was: nothing of it went out.
        QCOMPARE(contentOf(reportFile_), earlierReports_);

        const QStringList calls = handler.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(parameters(calls[0], QStringLiteral("subject")),
                 QStringList{QStringLiteral("raport błędu \"rozpakuj\"")});
        const QStringList body = parameters(calls[0], QStringLiteral("body"));
        QCOMPARE(body.size(), 1);
        const QString text = *crash->currentText();
        const QString marker = compiledIn().MailtoCutMsg;
        // With only a call stack section, the cut falls inside it: the body is a prefix of the
        // report text, shorter than it, followed by the cut marker from the settings.
        if (cut) {
            QVERIFY(body[0].endsWith(marker));
            QVERIFY(text.startsWith(body[0].chopped(marker.size())));
            QVERIFY(body[0].size() < text.size());
        } else {
            QCOMPARE(body[0], text);
        }
    }

    // A link holds 32 000 characters. What the user typed and the exception's own sections
    // must reach support; the machine's lists go first, whole sections, and the cut is marked
    // where it is.
    void longReportKeepsTheUsersWords_data() {
        QTest::addColumn<QList<int>>("lines"); // lines of each section below, in report order
        QTest::addColumn<QString>("dropped");  // titles left out, in report order
        QTest::addColumn<QString>("cut");      // the title cut at its end; empty: none
        // call stack, other threads, modules, processes, hardware, cpu registers, stack dump,
        // disassembling
        QTest::newRow("everything fits")
            << QList<int>{20, 10, 20, 20, 10, 20, 20, 20} << QString() << QString();
        // Each line is about 45 characters before encoding, so the 900 process lines alone, about
        // 41000 characters, exceed the 32000 a link holds.
        QTest::newRow("a long process list")
            << QList<int>{20, 10, 20, 900, 10, 20, 20, 20} << "processes" << QString();
        QTest::newRow("long lists of the machine") << QList<int>{20, 10, 400, 300, 300, 20, 20, 20}
                                                   << "modules|processes|hardware" << QString();
        QTest::newRow("a long disassembly too")
            << QList<int>{20, 100, 300, 300, 300, 20, 20, 600}
            << "other threads|modules|processes|hardware|disassembling" << QString();
        // A 2000-line call stack is too long even alone: every other machine section is left out
        // and the call stack is cut, while the header and the user's details stay whole.
        QTest::newRow("a call stack too long alone")
            << QList<int>{2000, 10, 20, 20, 10, 20, 20, 20}
            << "other threads|modules|processes|hardware|cpu registers|stack dump|disassembling"
            << "call stack";
    }
    void longReportKeepsTheUsersWords() {
        QFETCH(QList<int>, lines);
        QFETCH(QString, dropped);
        QFETCH(QString, cut);
        // Titles in report order; lines[i] and the table's dropped titles follow this order.
        const QStringList titles{"call stack", "other threads", "modules",    "processes",
                                 "hardware",   "cpu registers", "stack dump", "disassembling"};
        Report report = sampleReport(QStringLiteral("nie można otworzyć pliku"));
        report.sections.clear();
        for (qsizetype i = 0; i < titles.size(); ++i) {
            QStringList text;
            for (int line = 0; line < lines[i]; ++line)
                text << QStringLiteral("%1 %2: wiersz zażółć 0x00007f3a12345678")
                            .arg(titles[i])
                            .arg(line);
            report.sections.append({titles[i], text.join(u'\n')});
        }
        const QString details =
            QStringLiteral("Kliknąłem „Rozpakuj” dla pliku kopia.fbk\ni program się zamknął.");
        // The user's details go last, as the last rendered piece, which the body must end with.
        report.sections.append({QStringLiteral("szczegóły błędu"), details});

        // mailtoUrl is called directly, so no boxes are needed and an empty ui is passed.
        CrashReportSender sender(compiledIn(), {}, setup());
        const QString url = sender.mailtoUrl(report);
        QVERIFY(url.size() <= 32000);
        const QString body = parameters(url, QStringLiteral("body")).value(0);
        // One piece per part: the header first, then one per section in order, so pieces[i + 1]
        // belongs to titles[i] and the last piece is the user's details.
        const QStringList pieces = ReportText::renderPieces(report);
        QCOMPARE(pieces.join(QString()), ReportText::render(report));
        const QString marker = compiledIn().MailtoCutMsg;
        // The header and the user's words, whole, always.
        QVERIFY(body.startsWith(pieces.first()));
        QVERIFY(body.endsWith(pieces.last()));
        QStringList expected{pieces.first()};
        const QStringList left = dropped.split(u'|', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString& piece = pieces[i + 1];
            if (titles[i] == cut) {
                QVERIFY(!body.contains(piece));
                // The cut section is found by its first 200 characters; what stands between there
                // and the next marker must be the start of the whole piece.
                const qsizetype at = body.indexOf(piece.left(200));
                QVERIFY(at > 0);
                const qsizetype end = body.indexOf(marker, at);
                QVERIFY(end > at);
                QVERIFY(piece.startsWith(body.mid(at, end - at)));
                expected << body.mid(at, end - at) + marker + QStringLiteral("\r\n");
            } else if (left.contains(titles[i])) {
                QVERIFY(!body.contains(QStringLiteral("\r\n") + titles[i] + u':'));
                // One marker for a run of left-out sections, and none right after the cut.
                if (i == 0 || (!left.contains(titles[i - 1]) && titles[i - 1] != cut))
                    expected << marker + QStringLiteral("\r\n");
            } else {
                expected << piece;
            }
        }
        expected << pieces.last();
        // The body must equal exactly this assembly, so nothing else is added, moved or repeated.
        QCOMPARE(body, expected.join(QString()));
    }

    void bothRoutesFailingShowTheBox() {
        // In Fail mode the recording handler makes the desktop routes fail, so compose and mailto
        // both fail.
        RecordingMailHandler handler(RecordingMailHandler::Mode::Fail);
        if (!handler.unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(handler.unavailable());
        writeEarlierReport();
        const CrashReporterSettings settings = compiledIn();
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport(QStringLiteral("nie wysłany")));
        RecordedBoxes boxes;
        CrashReportSender sender(settings, boxes.ui(), setup());
        sender.send(crash);
        const CrashSendOutcome outcome = sender.wait();
        QCOMPARE(outcome.result, CrashSendResult::Failed);
        // One failure box, titled with the application file name and showing the failure message
        // from the settings.
        QCOMPARE(boxes.failures, (QList<QStringList>{{AppName, settings.SendFailMsg}}));
        QVERIFY(!crash->isSent());
        QCOMPARE(contentOf(reportFile_), earlierReports_);
        // Unsent, so it goes into the report file when the dialog is left.
        QVERIFY(CrashReportWriter(settings, folder_.path()).write(*crash));
        QCOMPARE(contentOf(reportFile_),
                 earlierReports_ + crash->currentText()->toUtf8() + "\r\n\r\n");
    }

    // xdg-email cannot tell that the user closed the compose window, so this
    // outcome of route 1 is given by a stand-in.
    void abandonedComposeEndsTheSendQuietly() {
        writeEarlierReport();
        auto crash = std::make_shared<CrashHandling>();
        crash->setReport(sampleReport(QStringLiteral("porzucony")));
        QList<MailMessage> composed;
        QStringList links;
        CrashReportSender::Setup quiet = setup();
        // The compose route reports that the user closed the window; openMailto would succeed but
        // must not be tried.
        quiet.compose = [&](const MailMessage& m) {
            composed << m;
            return MailResult::Abandoned;
        };
        quiet.openMailto = [&](const QString& url) {
            links << url;
            return MailResult::Sent;
        };
        RecordedBoxes boxes;
        CrashReportSender sender(compiledIn(), boxes.ui(), quiet);
        sender.send(crash);
        const CrashSendOutcome outcome = sender.wait();
        // An abandoned compose ends the send as Abandoned, with no failure box, the crash unsent
        // and the file untouched.
        QCOMPARE(outcome.result, CrashSendResult::Abandoned);
        QCOMPARE(outcome.route, MailRoute::Compose);
        QCOMPARE(composed.size(), 1);
        QVERIFY(links.isEmpty());
        QVERIFY(boxes.failures.isEmpty());
        QVERIFY(!crash->isSent());
        QCOMPARE(contentOf(reportFile_), earlierReports_);
    }

    void nothingToSendWithoutAReport() {
        RecordedBoxes boxes;
        CrashReportSender sender(compiledIn(), boxes.ui(), setup());
        // A CrashHandling with no report set: the send ends at once as NoReport, showing neither
        // progress nor failure.
        sender.send(std::make_shared<CrashHandling>());
        QCOMPARE(sender.wait().result, CrashSendResult::NoReport);
        QVERIFY(boxes.progress.isEmpty());
        QVERIFY(boxes.failures.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashReportSender)
#include "tst_crashreportsender.moc"
