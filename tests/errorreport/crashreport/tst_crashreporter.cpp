// The handling of exceptions by the crash reporter, with stand-ins for what
// it shows and for ending the process: filters, what is written when the
// dialog is left, sending, order of arrival, the completion thread.
#include "ThrowingCode.h"
#include "core/Exception.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/CrashSession.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"
#include "storage/ReportFileContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>

using namespace rozpakuj;
using namespace rozpakuj::errorreport;

namespace {

// Derives from EDBEditError without adding anything, so dataEntryErrorsGetTheSmallBoxAlone checks
// that a subclass, not only EDBEditError itself, is routed to the small box.
class EDBEditErrorChild : public EDBEditError {
    ROZPAKUJ_EXCEPTION_CLASS(EDBEditErrorChild, EDBEditError)
public:
    using EDBEditError::EDBEditError;
};

// Loads the compiled-in settings on each call; a load failure ends the whole test run through
// qFatal rather than failing one test, since no test can run without settings.
CrashReporterSettings quickSettings() {
    auto s = CrashReporterSettings::load();
    if (!s)
        qFatal("the compiled-in crash reporter settings do not load");
    // The lists of processes and hardware are slow and say nothing here.
    s->Plugins.clear();
    return *s;
}

// Throws and at once catches an E, so handle() receives a std::exception_ptr to an in-flight
// exception object of exactly type E, as it would from a catch block in the program.
template <typename E> std::exception_ptr raised(const QString& message) {
    try {
        throw E(message);
    } catch (...) {
        return std::current_exception();
    }
}

// Same as raised, but the throw happens inside crashtest::failAtFirstPlace, so every call shares
// one throw site; aRepeatIsCounted relies on that to make the two handlings look alike.
std::exception_ptr raisedAtFirstPlace(const QString& message) {
    try {
        crashtest::failAtFirstPlace(message);
    } catch (...) {
        return std::current_exception();
    }
}

// What the reporter did, in order.
struct Recorder {
    // Guards calls, because in the threaded tests the recording lambdas run on worker threads as
    // well as on the test's own thread.
    std::mutex mutex;
    QStringList calls;
    // Stays -1 unless the exit effect runs, so -1 in the data tables means the process would not
    // have been ended.
    int exitCode = -1;
    // Filled by startInstance with three entries per start: the program, the arguments joined by
    // spaces, and the working folder.
    QStringList started;
    void add(const QString& call) {
        std::lock_guard lock(mutex);
        calls << call;
    }
};

} // namespace

// Qt Test case for CrashReporter; every effect that would show a window, take a screenshot, end
// the process or start a new one is replaced by a lambda that writes into a Recorder.
class TestCrashReporter : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The report file in the temporary folder; setup() makes that folder the executable folder, so
    // a report written beside the program lands here.
    QString reportFile() const { return dir_.filePath(QStringLiteral("raport_bledu.txt")); }

    // Builds the effects for one test: each lambda appends its call to r, in order, instead of
    // acting, and only the full dialog is left to the test, whose dialog function picks the user's
    // choice. The lambdas hold r by reference, so r must outlive the reporter.
    CrashReporter::Effects effects(Recorder& r,
                                   std::function<CrashDialogChoice(CrashSession&)> dialog) {
        CrashReporter::Effects e;
        e.screenshot = [&r] {
            r.add(QStringLiteral("screenshot"));
            QImage image(32, 24, QImage::Format_RGB32);
            image.fill(Qt::blue);
            return image;
        };
        e.smallBox = [&r](const QString& title, const QString& text, const QString& ok) {
            r.add(QStringLiteral("small box: %1|%2|%3").arg(title, text, ok));
        };
        e.fullDialog = [&r, dialog](CrashSession& session) {
            r.add(QStringLiteral("dialog"));
            return dialog(session);
        };
        e.waitForReport = [&r](CrashHandling&, const QString& title, const QString& text) {
            r.add(QStringLiteral("please wait: %1|%2").arg(title, text));
        };
        // Records the code and returns, so handle() goes on past the point where the process would
        // have ended.
        e.exit = [&r](int code) { r.exitCode = code; };
        e.startInstance = [&r](const QString& program, const QStringList& arguments,
                               const QString& folder) {
            r.started << program << arguments.join(u' ') << folder;
            return true;
        };
        return e;
    }

    // Setup shared by the tests: the executable folder is the temporary folder, and openMailto
    // always fails, so a test that passes no compose function never reaches a desktop mail
    // program.
    CrashReporter::Setup setup(std::function<MailResult(const MailMessage&)> compose = {}) {
        CrashReporter::Setup s;
        s.executableFolder = dir_.path();
        s.appFileName = QStringLiteral("rozpakuj.exe");
        s.program = QStringLiteral("/opt/rozpakuj/rozpakuj.exe");
        s.arguments = {QStringLiteral("-x"), QStringLiteral("plik z odstępem.fbk")};
        s.sender.compose = std::move(compose);
        s.sender.openMailto = [](const QString&) { return MailResult::Failed; };
        return s;
    }

    // Parses the header of each report stored in the report file: reportStarts gives the byte
    // offset where each report begins, and the header is read from there. A missing file gives an
    // empty list, so size() is the number of stored reports.
    QList<QList<ReportField>> storedHeaders() const {
        QFile file(reportFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray content = file.readAll();
        QList<QList<ReportField>> headers;
        for (const qsizetype start : ReportFileContent::reportStarts(content))
            headers << ReportText::parseHeader(QString::fromUtf8(content.mid(start)));
        return headers;
    }
    // First value of the field with this name, or an empty string when the header has none.
    static QString valueOf(const QList<ReportField>& fields, const QString& name) {
        for (const auto& f : fields)
            if (f.name == name)
                return f.value;
        return {};
    }

private Q_SLOTS:
    // Removes the report left by the previous test, so each test counts only its own reports.
    void init() { QFile::remove(reportFile()); }

    void silentAbortIsDropped_data() {
        QTest::addColumn<bool>("canContinue");
        QTest::addColumn<int>("exitCode");
        // -1: exit is never called when the program can go on; with canContinue false the reporter
        // ends it with code 1, even for a silent abort.
        QTest::newRow("program goes on") << true << -1;
        QTest::newRow("program cannot go on: ends") << false << 1;
    }
    void silentAbortIsDropped() {
        QFETCH(bool, canContinue);
        QFETCH(int, exitCode);
        Recorder r;
        CrashReporter reporter(quickSettings(), effects(r, {}), setup());
        // EAbort is handled without any effect, not even the screenshot, and nothing is written;
        // handle() returns true here.
        QVERIFY(reporter.handle(raised<EAbort>(QStringLiteral("cicho")), canContinue));
        QVERIFY(r.calls.isEmpty());
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!QFile::exists(reportFile()));
    }

    void dataEntryErrorsGetTheSmallBoxAlone_data() {
        QTest::addColumn<bool>("canContinue");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("program goes on") << true << -1;
        QTest::newRow("program cannot go on") << false << 1;
    }
    void dataEntryErrorsGetTheSmallBoxAlone() {
        QFETCH(bool, canContinue);
        QFETCH(int, exitCode);
        Recorder r;
        CrashReporter reporter(quickSettings(), effects(r, {}), setup());
        // The message has two sentences on one line, and the small box shows them on two:
        // "...wymagane. Wpisz..." becomes "...wymagane.\nWpisz...". Only the box is recorded: no
        // screenshot, no dialog and no file.
        reporter.handle(raised<EDBEditErrorChild>(
                            QStringLiteral("Pole \"Nazwa\" jest wymagane. Wpisz nazwę bazy.")),
                        canContinue);
        QCOMPARE(r.calls, QStringList{QStringLiteral(
                              "small box: rozpakuj|Pole \"Nazwa\" jest wymagane.\nWpisz nazwę "
                              "bazy.|&OK")});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY(!QFile::exists(reportFile()));
    }

    void leavingTheDialog_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("canContinue");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("restarted");
        using C = CrashDialogChoice;
        // Exit codes by choice: Continue does not exit when the program can go on, Close exits
        // with 1, Restart exits with 2 after starting a new instance; when the program cannot go
        // on, Continue is treated like Close.
        QTest::newRow("continue") << int(C::Continue) << true << -1 << false;
        QTest::newRow("restart") << int(C::Restart) << true << 2 << true;
        QTest::newRow("close") << int(C::Close) << true << 1 << false;
        QTest::newRow("cannot go on: continue closes") << int(C::Continue) << false << 1 << false;
        QTest::newRow("cannot go on: restart") << int(C::Restart) << false << 2 << true;
    }
    void leavingTheDialog() {
        QFETCH(int, choice);
        QFETCH(bool, canContinue);
        QFETCH(int, exitCode);
        QFETCH(bool, restarted);
        Recorder r;
        CrashDialogRecord shown;
        CrashReporter reporter(quickSettings(),
                               effects(r,
                                       [&](CrashSession& session) {
                                           // Copies the record while the dialog is up, so its
                                           // fields can be checked after handle() has returned.
                                           shown = session.record();
                                           return CrashDialogChoice(choice);
                                       }),
                               setup());
        reporter.handle(raised<EDatabaseError>(QStringLiteral("Nie można wczytać biblioteki")),
                        canContinue);

        // The screenshot is taken before anything is shown.
        QCOMPARE(r.calls.mid(0, 2), (QStringList{"screenshot", "dialog"}));
        QCOMPARE(shown.title, QStringLiteral("rozpakuj.exe"));
        QCOMPARE(shown.text, QStringLiteral("Wystąpił błąd podczas pracy aplikacji."));
        QCOMPARE(shown.exceptionMessage, QStringLiteral("Nie można wczytać biblioteki"));
        QCOMPARE(shown.canContinue, canContinue);
        QCOMPARE(r.exitCode, exitCode);
        // A restart starts the same program with the same arguments, in the current working
        // folder.
        if (restarted)
            QCOMPARE(r.started, (QStringList{"/opt/rozpakuj/rozpakuj.exe", "-x plik z odstępem.fbk",
                                             QDir::currentPath()}));
        else
            QVERIFY(r.started.isEmpty());

        const auto headers = storedHeaders();
        QCOMPARE(headers.size(), 1);
        // Only the first word is compared, since the stored class value may carry more after a
        // space.
        QCOMPARE(valueOf(headers[0], QStringLiteral("exception class")).section(u' ', 0, 0),
                 QStringLiteral("EDatabaseError"));
        QCOMPARE(valueOf(headers[0], QStringLiteral("exception message")),
                 QStringLiteral("Nie można wczytać biblioteki"));
        // The last session stays reachable after handle() returns and knows that its report
        // reached the file.
        QVERIFY(reporter.lastSession()->report().isWritten());
    }

    // No mail route of the desktop can say that a mail left, so a report
    // handed over is still written once; only a confirming route keeps it out.
    void sendingAndTheReportFile_data() {
        // Routes are stored as int to fit the int table column, and cast back to MailResult in the
        // test.
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("reports");
        QTest::newRow("handed to the mail program") << int(MailResult::Sent) << 1;
        QTest::newRow("confirmed by the route") << int(MailResult::Delivered) << 0;
        QTest::newRow("failed") << int(MailResult::Failed) << 1;
    }
    void sendingAndTheReportFile() {
        QFETCH(int, route);
        QFETCH(int, reports);
        Recorder r;
        int composed = 0;
        // The compose function counts its calls and answers with the route from the table;
        // openMailto from setup() always fails.
        auto s = setup([&](const MailMessage&) {
            ++composed;
            return MailResult(route);
        });
        CrashReporter reporter(quickSettings(),
                               effects(r,
                                       [](CrashSession& session) {
                                           // Finishing the assistant with a contact address sets
                                           // off one send, as composed == 1 checks below; the
                                           // dialog then returns Close.
                                           AssistantResult result;
                                           result.entries.contactEmail =
                                               QStringLiteral("jan@example.pl");
                                           session.finishAssistant(result);
                                           return CrashDialogChoice::Close;
                                       }),
                               s);
        reporter.handle(raised<Exception>(QStringLiteral("wysyłany")), true);
        QCOMPARE(composed, 1);
        // Close waited for the send before the report was written.
        QCOMPARE(r.exitCode, 1);
        const auto headers = storedHeaders();
        QCOMPARE(headers.size(), reports);
        // The contact address typed in the assistant is stored in the report header under its own
        // field.
        if (reports)
            QCOMPARE(valueOf(headers[0], QStringLiteral("E-mail do kontaktów")),
                     QStringLiteral("jan@example.pl"));
    }

    // A report that no folder takes is lost: the user is told so, with the files tried and
    // why, instead of being left to think it was kept. An installed program never writes
    // beside itself, so only its data folder is tried.
    void reportStoredNowhereIsTold_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("dataFolderWorks");
        QTest::addColumn<int>("placesTold"); // 0: no box
        QTest::newRow("neither folder") << false << false << 2;
        QTest::newRow("installed: the data folder") << true << false << 1;
        QTest::newRow("the data folder takes it") << false << true << 0;
    }
    void reportStoredNowhereIsTold() {
        QFETCH(bool, installed);
        QFETCH(bool, dataFolderWorks);
        QFETCH(int, placesTold);
        QTemporaryDir root;
        // Below a plain file no folder can be made, not even by root.
        QFile blocker(root.filePath(QStringLiteral("plik")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // With dataFolderWorks the data folder can be created; otherwise it lies below the plain
        // file and cannot.
        const QString data =
            root.filePath(dataFolderWorks ? QStringLiteral("dane") : QStringLiteral("plik/dane"));
        // The previous value is kept so the guard can restore it; a null value means the variable
        // was unset, which qunsetenv restores, unlike setting it empty.
        const QByteArray dataWas = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const auto restore = qScopeGuard([&] {
            if (dataWas.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", dataWas);
        });

        Recorder r;
        auto e = effects(r, [](CrashSession&) { return CrashDialogChoice::Close; });
        QStringList told;
        e.storeFailedBox = [&](const QString& title, const QString& text) {
            told << title << text;
        };
        auto s = setup();
        // The installed case uses a folder that does not exist; the other case uses a folder below
        // the blocking file, so writing beside the program fails too.
        s.executableFolder = installed ? QStringLiteral("/usr/lib/rozpakuj-nie-ma")
                                       : root.filePath(QStringLiteral("plik/bin"));
        CrashReporter reporter(quickSettings(), e, s);
        reporter.handle(raised<Exception>(QStringLiteral("nigdzie")), false);
        QCOMPARE(r.exitCode, 1);

        const QString beside = s.executableFolder + QStringLiteral("/raport_bledu.txt");
        // The data folder path is XDG_DATA_HOME, then the application name, then CrashReports,
        // with the same file name as beside the program.
        const QString fallback = data + u'/' + QCoreApplication::applicationName() +
                                 QStringLiteral("/CrashReports/raport_bledu.txt");
        if (placesTold == 0) {
            QVERIFY(told.isEmpty());
            QVERIFY(QFile::exists(fallback));
            return;
        }
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0], QStringLiteral("rozpakuj.exe"));
        const QString& text = told[1];
        QVERIFY2(text.startsWith(QStringLiteral("Nie udało się zapisać raportu błędu")),
                 qPrintable(text));
        // Each place tried is followed by an indented line with the reason, here that the folder
        // cannot be created.
        QVERIFY2(text.contains(fallback + QStringLiteral("\n   nie można utworzyć folderu")),
                 qPrintable(text));
        // The folder beside the program is named in the text only when it was tried, that is, when
        // the program is not installed.
        QCOMPARE(text.contains(beside), placesTold == 2);
        QVERIFY(!reporter.lastSession()->report().isWritten());
    }

    void aRepeatIsCounted() {
        Recorder r;
        CrashReporter reporter(
            quickSettings(), effects(r, [](CrashSession&) { return CrashDialogChoice::Continue; }),
            setup());
        // Two handlings from the same throw site and message give one stored report whose count
        // field is 2, not two reports.
        for (int i = 0; i < 2; ++i)
            reporter.handle(raisedAtFirstPlace(QStringLiteral("powtórka")), true);
        const auto headers = storedHeaders();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(valueOf(headers[0], QStringLiteral("count")), QStringLiteral("2"));
    }

    // Three threads fail while the first one's dialog is up: the dialogs come
    // one at a time, in the order the exceptions arrived.
    void oneAtATimeInArrivalOrder() {
        Recorder r;
        // inside counts the dialogs open at this moment and most keeps its highest value; most ==
        // 1 at the end shows that no two dialogs overlapped.
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        QStringList order;
        // The dialog lambda is made before the reporter exists, so it reads the reporter through
        // this pointer, which is set right after construction.
        std::atomic<CrashReporter*> self = nullptr;
        CrashReporter reporter(
            quickSettings(),
            effects(
                r,
                [&](CrashSession& session) {
                    const int now = ++inside;
                    most = std::max(most.load(), now);
                    order << session.record().exceptionMessage;
                    // The dialog stays until all have arrived: the later ones wait.
                    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    // arrivals() counts handlings that have begun, including those still waiting
                    // for their turn; the 30 second bound keeps a broken reporter from hanging the
                    // test.
                    while (self.load()->arrivals() < 3 && std::chrono::steady_clock::now() < bound)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    --inside;
                    return CrashDialogChoice::Continue;
                }),
            setup());
        self = &reporter;
        std::vector<std::thread> threads;
        for (int i = 1; i <= 3; ++i) {
            threads.emplace_back([&reporter, i] {
                reporter.handle(raised<Exception>(QStringLiteral("wątek %1").arg(i)), true);
            });
            // The next one starts only once this one has arrived.
            QTRY_COMPARE_WITH_TIMEOUT(reporter.arrivals(), quint64(i), 30000);
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(most.load(), 1);
        // Each thread starts only after the previous one arrived, so this order checks that
        // waiting handlings are served first come, first served.
        QCOMPARE(order, (QStringList{"wątek 1", "wątek 2", "wątek 3"}));
    }

    // An exception on the window's thread while another thread's dialog is up
    // goes on top at once (waiting for its turn there would never end). Both
    // handlings count how deep they are nested in one shared count.
    void theWindowsThreadFailsDuringAnotherThreadsDialog() {
        Recorder r;
        std::mutex orderMutex;
        QStringList order;
        // Nothing orders the window's thread after the other thread's start
        // of handling (relaxed on purpose); the other thread goes on only
        // once the window's thread is done.
        std::atomic<bool> workerDialogUp{false};
        std::atomic<bool> windowsThreadDone{false};
        CrashReporter reporter(
            quickSettings(),
            effects(r,
                    [&](CrashSession& session) {
                        const QString message = session.record().exceptionMessage;
                        {
                            std::lock_guard lock(orderMutex);
                            order << message;
                        }
                        // Only the other thread's dialog stays open, until the window's thread has
                        // finished its own handling; the window's dialog returns at once.
                        if (message == u"wątek") {
                            workerDialogUp.store(true, std::memory_order_relaxed);
                            const auto bound =
                                std::chrono::steady_clock::now() + std::chrono::seconds(30);
                            while (!windowsThreadDone.load(std::memory_order_acquire) &&
                                   std::chrono::steady_clock::now() < bound)
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                        return CrashDialogChoice::Continue;
                    }),
            setup());
        std::thread worker(
            [&reporter] { reporter.handle(raised<Exception>(QStringLiteral("wątek")), true); });
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits up to 30 seconds for the other dialog to be up before checking it on this thread.
        while (!workerDialogUp.load(std::memory_order_relaxed) &&
               std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(workerDialogUp.load());

        // Handled on this thread while the other thread's dialog is still waiting in its loop.
        reporter.handle(raised<Exception>(QStringLiteral("okno")), true);
        const bool workerStillShown = !windowsThreadDone.exchange(true, std::memory_order_acq_rel);
        worker.join();
        QVERIFY2(workerStillShown, "the window's thread waited for the other dialog");
        QCOMPARE(order, (QStringList{QStringLiteral("wątek"), QStringLiteral("okno")}));
    }

    void reportsAreCompletedOnTheReportersOwnThread() {
        Recorder r;
        CrashReporter reporter(
            quickSettings(), effects(r, [](CrashSession&) { return CrashDialogChoice::Continue; }),
            setup());
        // The reporter owns a completion thread that is named when the reporter is built, before
        // any exception arrives.
        QCOMPARE(reporter.completionThread().objectName(),
                 QStringLiteral("CrashReporter - HandleExceptionThread"));
        reporter.handle(raised<Exception>(QStringLiteral("z wątkami")), true);
        const auto report = reporter.lastSession()->report().currentReport();
        QVERIFY(report.has_value());
        // The other threads section of the completed report lists the reporter's own thread, with
        // its name in quotes.
        const ReportSection* threads = report->section(QStringLiteral("other threads"));
        QVERIFY(threads != nullptr);
        QVERIFY2(threads->text.contains(u"\"CrashReporter\""), qPrintable(threads->text));
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crashreporter.moc"
