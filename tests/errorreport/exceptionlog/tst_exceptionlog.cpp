/*
 * Drives ExceptionLog, the facility that turns a caught exception into a dialog, a stored report
 * file and an optional mail, through a Harness whose Effects record every dialog, box, clock
 * reading, termination and mail hand-off instead of showing or doing them. Each test throws from
 * raiseTestError or a lambda and captures the exception_ptr with caught. It passes that to handle,
 * then inspects what the Harness recorded and what rozpakuj.elf holds in the Harness folder.
 * Harness::make reads completeReport, desktopMail and executableFolder only when it runs, while
 * answers and onDialog are read at each dialog. Mail links are taken apart with
 * RecordingMailHandler::parameter.
 */
#include "RecordingMailHandler.h"
#include "core/Exception.h"
#include "exceptionlog/ExceptionLog.h"
#include "mail/MailHandOff.h"
#include "report/ReportBuilder.h"
#include "storage/ExceptionLogFile.h"
#include "storage/ExceptionLogFormat.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <stdexcept>

using namespace rozpakuj::errorreport;
using rozpakuj::test::RecordingMailHandler;

namespace {

// A named place to throw from, so the stored call stack can be checked.
constexpr int ThrowLine = __LINE__ + 2;
// Kept out of line so it has its own frame in the symbolised stack; ThrowLine is derived from
// __LINE__ so that it names the throw statement below, and any line added between the two breaks
// the file:line check in reportIsStoredWithItsSymbolisedStack.
[[noreturn]] __attribute__((noinline)) void raiseTestError(const QString& message) {
    throw rozpakuj::Exception(message);
}

// Runs raise and returns whatever it threw as an exception_ptr, of any type; if raise returns
// normally, the result is a null exception_ptr.
std::exception_ptr caught(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Each call throws afresh, so every handled error carries its own stack capture; the default
// message serves tests that never check it.
std::exception_ptr testError(const QString& message = QStringLiteral("Błąd testowy")) {
    return caught([&] { raiseTestError(message); });
}

// Mail routes that record what reaches them instead of starting a mail program.
struct RecordedMail {
    enum class Mode {
        Record,            // every route takes the mail
        RefuseAttachments, // the compose window fails a mail with attachments
        Fail,              // no route works
    };
    Mode mode = Mode::Record;
    QList<MailMessage> composed; // what reached the compose window, taken or not
    QStringList links;           // the mailto links handed over, taken or not
    QList<QByteArray> archives;  // each composed mail's first attachment, read on arrival

    // The lambdas capture this, so the RecordedMail must outlive the ExceptionLog holding them; in
    // the tests h is declared before log and is therefore destroyed after it.
    MailRoutes routes() {
        return {.compose =
                    [this](const MailMessage& message) {
                        composed.append(message);
                        // With no attachments value(0) is an empty path, the open fails and an
                        // empty QByteArray is appended, so archives stays index-matched with
                        // composed.
                        QFile archive(message.attachments.value(0));
                        archives.append(archive.open(QIODevice::ReadOnly) ? archive.readAll()
                                                                          : QByteArray());
                        // Fail refuses every mail; RefuseAttachments refuses only a mail with
                        // attachments, which is how the tests push the facility onto its mailto
                        // route.
                        const bool refused =
                            mode == Mode::Fail ||
                            (mode == Mode::RefuseAttachments && !message.attachments.isEmpty());
                        return refused ? MailResult::Failed : MailResult::Sent;
                    },
                .openMailto =
                    [this](const QString& link) {
                        links.append(link);
                        // The mailto route is refused only in Fail mode, so with RefuseAttachments
                        // the link is what gets through.
                        return mode == Mode::Fail ? MailResult::Failed : MailResult::Sent;
                    }};
    }
};

// A short report made at once, for cases about what happens around the report: completing
// a real one (symbols, modules, processes, code) takes a good part of a second.
rozpakuj::errorreport::Report quickReport(const ReportSnapshot& snapshot, const ReportOptions&) {
    // The message is copied from the snapshot so tests can still recognise their own error in the
    // stored file and in the mail.
    return {{{QStringLiteral("exception message"), snapshot.record.message}},
            {{QStringLiteral("call stack"), QStringLiteral("#0 raiseTestError")}}};
}

// The facility with its outside effects recorded instead of shown.
struct Harness {
    QTemporaryDir folder;
    // Each Harness reads the settings afresh; tests use them to look up the texts, captions and
    // mail fields the facility is expected to use.
    ExceptionLogSettings settings = *ExceptionLogSettings::load();
    QList<ExceptionLogDialogInput> dialogs;
    QList<ExceptionLogDialogResult> answers; // taken in order; DontSend when they run out
    QList<QPair<QString, bool>> resultBoxes;
    QList<QPair<QString, QString>> storeFailedBoxes; // caption, text
    QString executableFolder;                        // empty: `folder`
    QList<int> terminations;
    // Only the differences between readings matter to the tests, not the starting moment.
    QDateTime clock = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
    // Added to clock on each now() call, so it sets the gap between successive errors as the
    // facility sees them: 60 keeps errors out of any burst, while 6 or 7 places ten errors just
    // inside or just outside a minute.
    qint64 secondsBetweenErrors = 1;
    // Stand-ins where a test needs them.
    std::function<Report(const ReportSnapshot&, const ReportOptions&)> completeReport;
    std::function<void(const ExceptionLogDialogInput&)> onDialog;
    // The mail is recorded unless a test hands it to the desktop's own routes.
    RecordedMail mail;
    bool desktopMail = false;

    // Builds a new ExceptionLog from the recorded effects; completeReport, mailRoutes and the
    // executable folder are fixed here, so a test must set them before calling make.
    std::unique_ptr<ExceptionLog> make() {
        ExceptionLog::Effects effects;
        effects.dialog = [this](const ExceptionLogSettings&, const ExceptionLogDialogInput& input) {
            dialogs.append(input);
            if (onDialog)
                onDialog(input);
            // With the list used up, every further dialog is answered DontSend with the terminate
            // box clear, so tests that ignore the dialog never terminate or mail.
            return answers.isEmpty() ? ExceptionLogDialogResult{ExceptionLogChoice::DontSend, false}
                                     : answers.takeFirst();
        };
        // A fixed 40 by 30 red image is returned, so the zip always has a screenshot to pack and
        // no display is needed.
        effects.screenshot = [] {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        };
        effects.resultBox = [this](const QString&, const QString& text, bool ok) {
            resultBoxes.append({text, ok});
        };
        effects.storeFailedBox = [this](const QString& caption, const QString& text) {
            storeFailedBoxes.append({caption, text});
        };
        // Each reading moves the clock on by secondsBetweenErrors before returning it.
        effects.now = [this] {
            clock = clock.addSecs(secondsBetweenErrors);
            return clock;
        };
        // Only the exit code is recorded, so the test process goes on and later checks still run.
        effects.terminate = [this](int code) { terminations.append(code); };
        // Left unset, the Effects keep their own completion, which in
        // reportIsStoredWithItsSymbolisedStack yields the modules, processes, assembler and
        // register sections.
        if (completeReport)
            effects.completeReport = completeReport;
        // With desktopMail set, mailRoutes keeps the Effects' own value, so the mail goes through
        // the desktop's launchers.
        if (!desktopMail)
            effects.mailRoutes = mail.routes();
        const QString exeFolder = executableFolder.isEmpty() ? folder.path() : executableFolder;
        // The executable path is a file name inside that folder; the log is expected beside it as
        // rozpakuj.elf.
        return std::make_unique<ExceptionLog>(settings, exeFolder + QStringLiteral("/rozpakuj"),
                                              effects);
    }
    // Reads back every report in rozpakuj.elf inside folder, even when executableFolder points
    // elsewhere, so it sees only what was stored beside the default executable path.
    QList<rozpakuj::errorreport::Report> stored() const {
        return ExceptionLogFile(folder.filePath(QStringLiteral("rozpakuj.elf")),
                                QStringLiteral("x"), {})
            .reports();
    }
};

} // namespace

class TestExceptionLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Points QStandardPaths' writable locations at test folders, so the user's data folder, which
    // the facility falls back to and keeps archives in, is not the real one.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // EAbort counts as a silent abort: handle returns false, shows no dialog, writes no file and
    // does not count it.
    void abortIsDeclinedAndLeavesNoTrace() {
        Harness h;
        auto log = h.make();
        QVERIFY(!log->handle(caught([] { throw rozpakuj::EAbort(QString()); })));
        QVERIFY(h.dialogs.isEmpty());
        QVERIFY(!QFile::exists(h.folder.filePath(QStringLiteral("rozpakuj.elf"))));
        QCOMPARE(log->handledCount(), 0);
    }

    // Uses the default report completion, so the stack is truly symbolised and every section of a
    // full report is expected.
    void reportIsStoredWithItsSymbolisedStack() {
        Harness h;
        auto log = h.make();
        QVERIFY(log->handle(testError(QStringLiteral("Nie można otworzyć pliku"))));
        QCOMPARE(h.dialogs.size(), 1);
        QCOMPARE(h.dialogs[0].message, QStringLiteral("Nie można otworzyć pliku"));
        const auto reports = h.stored();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].field(QStringLiteral("exception message")),
                 QStringLiteral("Nie można otworzyć pliku"));
        QCOMPARE(reports[0].field(QStringLiteral("exception class")), QStringLiteral("Exception"));
        const auto* stack = reports[0].section(h.settings.text(ExcLogText::SectionCallStack));
        QVERIFY(stack);
        // The throwing function, its file and line; not the exception's constructor.
        const QString firstFrame = stack->text.section(u'\n', 1, 1);
        // Line index 1 of the stack text is treated as the first frame; on failure the whole stack
        // is printed to show what came instead.
        QVERIFY2(firstFrame.contains(QStringLiteral("raiseTestError")), qPrintable(stack->text));
        QVERIFY2(firstFrame.contains(QStringLiteral("tst_exceptionlog.cpp:%1").arg(ThrowLine)),
                 qPrintable(firstFrame));
        // Sections are looked up by their configured titles from settings, the same texts the
        // facility writes as headings.
        for (ExcLogText section : {ExcLogText::SectionModules, ExcLogText::SectionProcesses,
                                   ExcLogText::SectionAssembler, ExcLogText::SectionCpuRegisters})
            QVERIFY(reports[0].section(h.settings.text(section)));
    }

    // Beside the executable and in the user's data folder both refused: the report
    // is lost, and a box says so, naming each file tried, as the crash reporter's
    // does. A report that was stored makes no box.
    void aReportStoredNowhereIsToldInABox_data() {
        QTest::addColumn<bool>("nowhere");
        QTest::newRow("no folder takes it") << true;
        QTest::newRow("stored beside the executable") << false;
    }
    void aReportStoredNowhereIsToldInABox() {
        QFETCH(bool, nowhere);
        Harness h;
        h.completeReport = quickReport;
        // HOME is saved and restored right after handle, since the data-folder fallback depends on
        // it and later tests must see the real value.
        const QByteArray home = qgetenv("HOME");
        if (nowhere) {
            // Both the executable folder and HOME are then set under this file, so the facility
            // fails at each of its two places.
            QFile file(h.folder.filePath(QStringLiteral("plik")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
            file.close();
            // Below a regular file no folder can be made, not even by root.
            h.executableFolder = h.folder.filePath(QStringLiteral("plik/bin"));
            qputenv("HOME", QFile::encodeName(h.folder.filePath(QStringLiteral("plik/home"))));
        }
        auto log = h.make();
        QVERIFY(log->handle(testError()));
        qputenv("HOME", home);
        // Stored beside the executable, the report raises no box and stored() finds exactly one.
        if (!nowhere) {
            QVERIFY(h.storeFailedBoxes.isEmpty());
            QCOMPARE(h.stored().size(), 1);
            return;
        }
        // One box, under the classic caption, names each path tried with its reason: the file
        // under the executable folder and a path under the fake HOME.
        QCOMPARE(h.storeFailedBoxes.size(), 1);
        const auto& [caption, text] = h.storeFailedBoxes.constFirst();
        QCOMPARE(caption, h.settings.text(ExcLogText::ClassicCaption));
        QVERIFY2(text.startsWith(u"Nie udało się zapisać raportu błędu; raport nie został "
                                 u"zachowany.\r\n\r\nPróbowano zapisać go w:\r\n• "),
                 qPrintable(text));
        QVERIFY2(text.contains(h.folder.filePath(QStringLiteral("plik/bin/rozpakuj.elf")) +
                               QStringLiteral("\n   brak prawa zapisu w folderze")),
                 qPrintable(text));
        QVERIFY2(text.contains(h.folder.filePath(QStringLiteral("plik/home/"))), qPrintable(text));
        QVERIFY2(text.contains(u"nie można utworzyć folderu"), qPrintable(text));
        // lastLogPath stays empty when nothing was written.
        QVERIFY(log->lastLogPath().isEmpty());
    }

    // The dialog does not wait for the slow part of the report; the log file does.
    void dialogComesBeforeTheReportIsComplete() {
        Harness h;
        // A promise cannot be copied into a std::function, so the lambda holds a copy of a
        // shared_future instead.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        // Completion blocks until the dialog releases it; if handle waited for the full report
        // before showing the dialog, this test would hang rather than fail.
        h.completeReport = [released](const ReportSnapshot& snapshot,
                                      const ReportOptions& options) {
            released.wait();
            return ReportBuilder::complete(snapshot, options);
        };
        bool pendingWhenShown = false;
        // input.report is a future: a zero-second wait that times out proves the report was not
        // ready when the dialog appeared, and setting the promise lets completion finish.
        h.onDialog = [&](const ExceptionLogDialogInput& input) {
            pendingWhenShown =
                input.report.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
            release.set_value();
        };
        auto log = h.make();
        QVERIFY(log->handle(testError(QStringLiteral("Nie można otworzyć pliku"))));
        QVERIFY(pendingWhenShown);
        // The stored report has its call stack section, so storing waited for completion after the
        // dialog returned.
        const auto reports = h.stored();
        QCOMPARE(reports.size(), 1);
        QVERIFY(reports[0].section(h.settings.text(ExcLogText::SectionCallStack)));
        // The future the dialog received and the stored file carry the same message.
        QCOMPARE(h.dialogs[0].report.get().field(QStringLiteral("exception message")),
                 reports[0].field(QStringLiteral("exception message")));
    }

    void foreignExceptionsAreReportedToo() {
        Harness h;
        auto log = h.make();
        // Neither a std::exception nor an int is the project's Exception, yet both get a dialog
        // and a stored report.
        QVERIFY(log->handle(caught([] { throw std::runtime_error("zepsute"); })));
        QVERIFY(log->handle(caught([] { throw 42; })));
        QCOMPARE(h.dialogs.size(), 2);
        QCOMPARE(h.stored().size(), 2);
    }

    void terminateCheckBoxFromTheFourthError() {
        Harness h;
        h.completeReport = quickReport;
        h.secondsBetweenErrors = 60; // no burst
        auto log = h.make();
        // No answers are set, so every dialog is answered DontSend with the box clear and nothing
        // ends.
        for (int i = 0; i < 5; ++i)
            log->handle(testError());
        QList<bool> shown;
        for (const auto& input : h.dialogs)
            shown << input.showTerminateCheckBox;
        // The terminate check box appears from the fourth error of the run: three dialogs without
        // it, then two with it.
        QCOMPARE(shown, QList<bool>({false, false, false, true, true}));
        QVERIFY(h.terminations.isEmpty());
    }

    void termination_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("terminates");
        // A ticked box ends the process after Send or DontSend, Escape discards the tick, and a
        // clear box never ends it.
        QTest::newRow("ticked, send") << int(ExceptionLogChoice::Send) << true << true;
        QTest::newRow("ticked, do not send") << int(ExceptionLogChoice::DontSend) << true << true;
        QTest::newRow("ticked, Escape") << int(ExceptionLogChoice::Escape) << true << false;
        QTest::newRow("clear, send") << int(ExceptionLogChoice::Send) << false << false;
    }
    void termination() {
        QFETCH(int, choice);
        QFETCH(bool, ticked);
        QFETCH(bool, terminates);
        Harness h;
        h.completeReport = quickReport;
        h.answers = {{ExceptionLogChoice(choice), ticked}};
        auto log = h.make();
        log->handle(testError());
        // Termination always uses exit code 1.
        QCOMPARE(h.terminations, terminates ? QList<int>{1} : QList<int>{});
        // Stored before the end, whatever the choice; mailed only when asked.
        QCOMPARE(h.stored().size(), 1);
        QCOMPARE(h.mail.composed.size(),
                 qsizetype(ExceptionLogChoice(choice) == ExceptionLogChoice::Send ? 1 : 0));
    }

    void tenErrorsWithinAMinuteEndTheProcess_data() {
        QTest::addColumn<qint64>("secondsApart");
        QTest::addColumn<bool>("terminates");
        // Ten errors have nine gaps between them: 9 × 6 = 54 s falls within a minute, 9 × 7 = 63 s
        // does not.
        QTest::newRow("6 s apart: 54 s in all") << qint64(6) << true;
        QTest::newRow("7 s apart: 63 s in all") << qint64(7) << false;
    }
    void tenErrorsWithinAMinuteEndTheProcess() {
        QFETCH(qint64, secondsApart);
        QFETCH(bool, terminates);
        Harness h;
        h.completeReport = quickReport;
        h.secondsBetweenErrors = secondsApart;
        auto log = h.make();
        // Nine errors never trigger it at either gap; only the tenth can.
        for (int i = 0; i < 9; ++i)
            log->handle(testError());
        QVERIFY(h.terminations.isEmpty());
        log->handle(testError());
        QCOMPARE(h.terminations, terminates ? QList<int>{1} : QList<int>{});
        // All ten reports are stored, the last one before the process would end.
        QCOMPARE(h.stored().size(), 10);
    }

    void errorsDuringItsOwnHandlingAreAnsweredWithoutAReport() {
        Harness h;
        // self starts null and is set once the log exists, because the dialog lambda needs the log
        // it is handed to; the lambda runs only inside handle, after self is set.
        ExceptionLog* self = nullptr;
        bool innerAnswer = false;
        ExceptionLog log(
            h.settings, h.folder.filePath(QStringLiteral("rozpakuj")),
            ExceptionLog::Effects{
                .dialog =
                    [&](const ExceptionLogSettings&, const ExceptionLogDialogInput& input) {
                        h.dialogs.append(input);
                        // The dialog's own event loop delivers an event whose handler throws.
                        innerAnswer = self->handle(testError(QStringLiteral("wewnątrz")));
                        return ExceptionLogDialogResult{ExceptionLogChoice::DontSend, false};
                    },
                .screenshot = [] { return QImage(); },
                .resultBox = [](const QString&, const QString&, bool) {},
                .now = [] { return QDateTime::currentDateTime(); },
                .terminate = [&](int code) { h.terminations.append(code); },
                .completeReport = quickReport,
            });
        self = &log;
        QVERIFY(log.handle(testError(QStringLiteral("na zewnątrz"))));
        // The nested error is answered true without a second dialog, report or count, while the
        // outer one completes normally.
        QVERIFY(innerAnswer);
        QCOMPARE(h.dialogs.size(), 1);
        QCOMPARE(log.handledCount(), 1);
        QCOMPARE(h.stored().size(), 1);
    }

    // The dialog throws, yet handle still returns true and nothing escapes it; the facility stays
    // usable and counts both errors.
    void aFailureInsideTheFacilityIsSwallowed() {
        Harness h;
        ExceptionLog log(
            h.settings, h.folder.filePath(QStringLiteral("rozpakuj")),
            ExceptionLog::Effects{
                .dialog = [](const ExceptionLogSettings&, const ExceptionLogDialogInput&)
                    -> ExceptionLogDialogResult { throw std::runtime_error("the dialog broke"); },
                .screenshot = [] { return QImage(); },
                .resultBox = [](const QString&, const QString&, bool) {},
                .now = [] { return QDateTime::currentDateTime(); },
                .terminate = [](int) {},
                .completeReport = quickReport,
            });
        QVERIFY(log.handle(testError()));
        // The next error is handled normally.
        QVERIFY(log.handle(testError()));
        QCOMPARE(log.handledCount(), 2);
    }

    void sendingHandsTheZipToTheMailProgram() {
        Harness h;
        // Record mode takes the compose route, so no mailto link is needed.
        h.answers = {{ExceptionLogChoice::Send, false}};
        auto log = h.make();
        log->handle(testError(QStringLiteral("Błąd do wysłania")));
        QCOMPARE(h.mail.composed.size(), 1);
        QVERIFY(h.mail.links.isEmpty());
        const MailMessage& mail = h.mail.composed.constFirst();
        QCOMPARE(mail.recipient, h.settings.mailAddress);
        QCOMPARE(mail.subject, h.settings.mailSubjectFor(QStringLiteral("rozpakuj")));
        QVERIFY(mail.body.contains(QStringLiteral("Błąd do wysłania")));
        QCOMPARE(mail.attachments.size(), 1);
        // The attachment is a path ending in BugReport.zip; its bytes were read when it reached
        // the compose route.
        QVERIFY2(mail.attachments.constFirst().endsWith(QStringLiteral("/BugReport.zip")),
                 qPrintable(mail.attachments.constFirst()));
        const QByteArray bytes = h.mail.archives.constFirst();
        // PK\x03\x04 is the zip local file header signature, and the entry name Screenshot.png
        // shows up in the archive's headers.
        QVERIFY(bytes.startsWith("PK\x03\x04"));
        QVERIFY(bytes.contains("Screenshot.png"));
        QCOMPARE(h.resultBoxes.size(), 1);
        // Success is reported once, with the SendSucceeded text and ok set.
        QCOMPARE(h.resultBoxes[0].first, h.settings.text(ExcLogText::SendSucceeded));
        QVERIFY(h.resultBoxes[0].second);
    }

    void withoutAttachmentsTheMailtoRouteCarriesTheLog() {
        Harness h;
        // The compose route refuses mail with attachments, so the facility has to fall back to a
        // mailto link.
        h.mail.mode = RecordedMail::Mode::RefuseAttachments;
        h.answers = {{ExceptionLogChoice::Send, false}};
        auto log = h.make();
        // & and ? must be escaped inside a link query; decoding the Body parameter has to give
        // them back intact.
        log->handle(testError(QStringLiteral("Błąd & pytanie?")));
        QCOMPARE(h.mail.composed.size(), 1); // tried first, refused
        QCOMPARE(h.mail.links.size(), 1);
        const QString link = h.mail.links.constFirst();
        QVERIFY2(link.contains(QStringLiteral("?Subject=")), qPrintable(link));
        QVERIFY(RecordingMailHandler::parameter(link, QStringLiteral("Body"))
                    .contains(QStringLiteral("Błąd & pytanie?")));
        // The link carries no attach parameter at all.
        QCOMPARE(RecordingMailHandler::parameter(link, QStringLiteral("attach")), QString());
        // Sent, and the box says where the archive that could not travel lies.
        QCOMPARE(h.resultBoxes.size(), 1);
        QVERIFY(h.resultBoxes[0].second);
        QVERIFY(h.resultBoxes[0].first.startsWith(h.settings.text(ExcLogText::SendSucceeded)));
        // It lies in the user's data folder, where the next error does not remove it.
        const QString text = h.resultBoxes[0].first;
        // indexOf(": /") + 2 skips the colon and the space, so kept starts at the path's leading
        // slash.
        const QString kept = text.mid(text.indexOf(QStringLiteral(": /")) + 2);
        QVERIFY2(kept.endsWith(QStringLiteral("/BugReport.zip")), qPrintable(text));
        QVERIFY2(kept.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                 QStringLiteral("/ExceptionLog/")),
                 qPrintable(text));
        // Handling another error leaves the kept archive in place.
        log->handle(testError(QStringLiteral("następny")));
        QVERIFY(QFile::exists(kept));
    }

    // A log too long for the link loses its oldest reports in the mail, never the new one.
    void longLogMailKeepsTheNewReport() {
        Harness h;
        h.mail.mode = RecordedMail::Mode::RefuseAttachments;
        // Twenty older reports with 3000-character stacks, about 60000 characters in all, are
        // written straight into the log file before the log is made.
        QList<rozpakuj::errorreport::Report> older;
        for (int i = 0; i < 20; ++i)
            older.append(
                {{{QStringLiteral("date/time"), QStringLiteral("2026-12-01")},
                  {QStringLiteral("exception message"), QStringLiteral("stary %1").arg(i)}},
                 {{QStringLiteral("call stack"), QString(3000, u'x')}}});
        {
            QFile f(h.folder.filePath(QStringLiteral("rozpakuj.elf")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // serialize writes the file's own format, so the facility reads these as earlier
            // reports.
            f.write(rozpakuj::errorreport::ExceptionLogFormat::serialize(older));
        }
        h.answers = {{ExceptionLogChoice::Send, false}};
        auto log = h.make();
        log->handle(testError(QStringLiteral("Najnowszy błąd")));
        QCOMPARE(h.mail.links.size(), 1);
        const QString body =
            RecordingMailHandler::parameter(h.mail.links.constFirst(), QStringLiteral("Body"));
        // The report of this error alone nearly fills a link (modules, processes, code):
        // every older one goes, from the oldest end, and the marker says so before it.
        const QString marker = h.settings.mailtoCutMarker.trimmed();
        // No older report survives; all of them share the message prefix searched for.
        QVERIFY(!body.contains(QStringLiteral("stary ")));
        const qsizetype cut = body.indexOf(marker);
        QVERIFY(cut >= 0);
        QVERIFY(body.indexOf(QStringLiteral("Najnowszy błąd")) > cut);
        // Right after the trimmed marker come a line break and the line report, so the kept text
        // starts at a report boundary.
        QVERIFY(body.mid(cut + marker.size()).startsWith(QStringLiteral("\r\nreport\r\n")));
    }

    // No mail can carry a large log (the compose window's launcher takes its body as one
    // argument of at most 128 KiB): the mail goes through the compose window all the same,
    // with the newest reports up to the bound, and the file keeps every report. The one case
    // that goes through the desktop's real launchers, into a recording mailto handler.
    void largeLogMailCarriesTheNewestReports() {
        // Records what reaches a mailto handler through the desktop's launchers; the test is
        // skipped when no handler can be set up.
        RecordingMailHandler mail;
        if (!mail.unavailable().isEmpty())
            ROZPAKUJ_SKIP_FOR_WANT(mail.unavailable());
        Harness h;
        h.desktopMail = true;
        QList<rozpakuj::errorreport::Report> older;
        // Each stack is 6000 × ż, two bytes each in UTF-8, so 12000 bytes per report and 372000
        // for all 31, enough that the bound keeps several but not all.
        for (int i = 0; i < 31; ++i)
            older.append(
                {{{QStringLiteral("date/time"), QStringLiteral("2026-12-01")},
                  {QStringLiteral("exception message"), QStringLiteral("stary %1").arg(i)}},
                 {{QStringLiteral("call stack"), QString(6000, u'ż')}}});
        const QString path = h.folder.filePath(QStringLiteral("rozpakuj.elf"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(rozpakuj::errorreport::ExceptionLogFormat::serialize(older));
        }
        // A short report of its own, so the bound decides alone what goes.
        h.completeReport = quickReport;
        h.answers = {{ExceptionLogChoice::Send, false}};
        auto log = h.make();
        log->handle(testError(QStringLiteral("Najnowszy błąd")));

        // Exactly one launch reached the handler.
        QCOMPARE(mail.calls().size(), 1);
        const QString link = mail.calls().constFirst();
        // An attach parameter ending in BugReport.zip shows the compose route was used, not the
        // bare mailto one.
        QVERIFY2(RecordingMailHandler::parameter(link, QStringLiteral("attach"))
                     .endsWith(QStringLiteral("/BugReport.zip")),
                 "not through the compose window");
        // Line breaks are normalised to \n here and in the expected text, so only the content is
        // compared.
        const QString body = RecordingMailHandler::parameter(link, QStringLiteral("body"))
                                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // What the file holds: every report, the new one last.
        const QStringList pieces = ExceptionLogFile(path, QStringLiteral("x"), {}).textByReport();
        QCOMPARE(pieces.size(), 1 + 32);
        QVERIFY(pieces.last().contains(QStringLiteral("Najnowszy błąd")));
        // Mirrors the facility's cut: walk back from the newest piece, subtracting each UTF-8 size
        // from MailLogBound while it fits, and stop at the first that does not fit, even if an
        // older, smaller one would.
        qint64 room = ExceptionLog::MailLogBound;
        qsizetype kept = 0;
        while (kept < 32 && pieces[pieces.size() - 1 - kept].toUtf8().size() <= room)
            room -= pieces[pieces.size() - 1 - kept++].toUtf8().size();
        // Several reports fit but not all, so the cut is really exercised.
        QVERIFY(kept > 1 && kept < 32);
        const QString marker =
            QString(h.settings.mailCutMarker).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Expected body: the separator, the cut marker and a line break, then the kept pieces,
        // oldest first.
        QString expected = QString(h.settings.mailBodySeparator)
                               .replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
                           marker + u'\n' + pieces.mid(pieces.size() - kept).join(QString());
        // The launcher, a shell script, drops line breaks at the very end.
        while (expected.endsWith(u'\n'))
            expected.chop(1);
        QCOMPARE(body, expected);
        QCOMPARE(h.resultBoxes.size(), 1);
        QVERIFY(h.resultBoxes[0].second);
    }

    void withoutAMailProgramTheResultBoxSaysSo() {
        Harness h;
        // Fail mode refuses both routes.
        h.mail.mode = RecordedMail::Mode::Fail;
        h.answers = {{ExceptionLogChoice::Send, false}};
        auto log = h.make();
        log->handle(testError());
        // Both routes were tried.
        QCOMPARE(h.mail.composed.size(), 1);
        QCOMPARE(h.mail.links.size(), 1);
        QCOMPARE(h.resultBoxes.size(), 1);
        // The failure box uses the SendFailed text with ok clear, and the report is stored all the
        // same.
        QCOMPARE(h.resultBoxes[0].first, h.settings.text(ExcLogText::SendFailed));
        QVERIFY(!h.resultBoxes[0].second);
        QCOMPARE(h.stored().size(), 1);
    }
};

QTEST_MAIN(TestExceptionLog)
#include "tst_exceptionlog.moc"
