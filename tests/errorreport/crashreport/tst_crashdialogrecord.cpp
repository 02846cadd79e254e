// The small box's line-break rule, the report pane's tabs, and the dialog
// record's way through a pipe.
#include "crashreport/CrashDialogRecord.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashSession.h"
#include "crashreport/MessageLineBreaks.h"
#include "settings/CrashReporterSettings.h"

#include <QBuffer>
#include <QDataStream>
#include <QProcess>
#include <QTest>

#include <functional>
#include <future>
#include <memory>

using namespace rozpakuj::errorreport;

namespace {

// Builds ReportOptions from the compiled-in settings, with version "1.0". If the settings fail to
// load, qFatal stops the whole run, because no test here can work without them.
ReportOptions compiledInOptions() {
    const auto settings = CrashReporterSettings::load();
    if (!settings)
        qFatal("the compiled-in crash reporter settings do not load");
    return CrashReportBuilder::optionsFrom(*settings, QStringLiteral("1.0"));
}

// A record with every member set. The exception message has Polish letters and a CRLF in the
// middle, so a byte round trip must carry non-ASCII text and line endings unchanged.
CrashDialogRecord sampleRecord() {
    CrashDialogRecord r;
    r.title = QStringLiteral("rozpakuj");
    r.text = QStringLiteral("Wystąpił błąd podczas pracy aplikacji.");
    r.exceptionMessage = QStringLiteral("Nie można wczytać biblioteki\r\nklienta");
    r.canContinue = false;
    // The two buttons differ in every member, and the second has an empty label, so equality after
    // a round trip shows that each member is kept per button.
    r.buttons = {{CrashButton::Send, true, QStringLiteral("wyślij raport")},
                 {CrashButton::Save, false, {}}};
    r.focusedButton = 0;
    r.assistantTitle = QStringLiteral("Asystent wysyłania");
    r.assistantPages = {QStringLiteral("ContactForm"), QStringLiteral("ScrShotForm")};
    r.pleaseWaitTitle = QStringLiteral("Informacje");
    r.reportComplete = true;
    // One tab is ready and has a field, the other is pending and empty, so the comparisons see
    // whether readiness and field lists survive.
    r.tabs = {{.title = QStringLiteral("general"),
               .ready = true,
               .fields = {{QStringLiteral("count"), QStringLiteral("2")}},
               .text = {}},
              {.title = QStringLiteral("modules"), .ready = false, .fields = {}, .text = {}}};
    r.reportText = QStringLiteral("date/time : 2026-12-13\r\n");
    return r;
}

// The record a session starts from: the dialog's own part, no report part.
CrashDialogRecord baseRecord() {
    // The report part is cleared because a session fills the tabs, completeness flag and text
    // itself, from the CrashHandling it is given.
    CrashDialogRecord r = sampleRecord();
    r.reportComplete = false;
    r.tabs.clear();
    r.reportText.clear();
    return r;
}

// For example, section("modules") gives title "modules" and text "text of modules", which later
// checks compare literally.
ReportSection section(const QString& title) {
    return {title, QStringLiteral("text of ") + title};
}

// A report being completed, and a session showing it.
struct Completing {
    // Shared by every session the fixture makes, so the test changes one state and compares what
    // each session builds from it.
    std::shared_ptr<CrashHandling> crash = std::make_shared<CrashHandling>();
    // Stays unfulfilled until a test calls set_value. Until then the whole report is not there,
    // and sessions see only partial reports.
    std::promise<Report> whole;
    ReportOptions options = compiledInOptions();
    // CrashHandling gets a shared future of the whole report, so it can hold the future while the
    // test keeps the promise.
    Completing() { crash->setCompleting(whole.get_future().share()); }
    // A session of its own: what it shows is built from scratch.
    [[nodiscard]] std::unique_ptr<CrashSession> session() const {
        // Each call makes a new session over the same CrashHandling. Its record therefore has no
        // earlier updates to reuse, and serves as the from-scratch reference.
        return std::make_unique<CrashSession>(crash, baseRecord(), options, false, nullptr);
    }
};

} // namespace

// Checks the crash dialog's data: the message line breaks, the tab lists for complete, partial and
// absent reports, a session's record across updates, and CrashDialogRecord's byte form.
class TestCrashDialogRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows bracket both thresholds. The blank after a full stop becomes a line break with 19
    // characters before the stop and 10 after it, counting the blank.
    void smallBoxLineBreaks_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // 19 characters before the full stop (position 20), 10 after it.
        QTest::newRow("19 before, 10 after: broken") << "abcdefghijklmnopqrs. 123456789"
                                                     << "abcdefghijklmnopqrs.\n123456789";
        // One character fewer before the stop (18) keeps the blank, while the tail is still 10
        // long.
        QTest::newRow("18 before: kept") << "abcdefghijklmnopqr. 123456789"
                                         << "abcdefghijklmnopqr. 123456789";
        // The tail shrinks to 9 (blank plus eight digits), so the line is kept even with 19
        // characters before the stop.
        QTest::newRow("9 after: kept") << "abcdefghijklmnopqrs. 12345678"
                                       << "abcdefghijklmnopqrs. 12345678";
        // Both inner full stops have a long sentence before them and a long tail after them, so
        // each blank after them becomes "\n". The final stop has nothing after it.
        QTest::newRow("two sentences, two breaks")
            << "Nie można wczytać biblioteki. Sprawdź instalację klienta. Potem spróbuj znowu."
            << "Nie można wczytać biblioteki.\nSprawdź instalację klienta.\nPotem spróbuj znowu.";
        // Each dot in the version number is followed by a digit, not a blank, so no break is made.
        QTest::newRow("full stop without a blank after it")
            << "wersja biblioteki 3.0.11 nie pasuje do programu"
            << "wersja biblioteki 3.0.11 nie pasuje do programu";
        // Nothing follows the last full stop, so the tail is shorter than 10 and the message is
        // unchanged.
        QTest::newRow("final full stop") << "Krótki komunikat o błędzie."
                                         << "Krótki komunikat o błędzie.";
        // Empty in, empty out.
        QTest::newRow("empty") << ""
                               << "";
    }
    // Checks only the output of breakMessageLines for each row.
    void smallBoxLineBreaks() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(breakMessageLines(message), shown);
    }

    // The rows differ only in the stacks tab's title: "call stacks" when the other-threads section
    // lists a thread, "call stack" when it reads "(none)". Section titles and tab titles also
    // differ: "cpu registers" gives "cpu regs", "disassembling" gives "disasm", and "other
    // threads" gets no tab of its own.
    void paneTabsFollowTheSections_data() {
        QTest::addColumn<bool>("otherThreads");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("one thread")
            << false << QStringList{"general",  "call stack", "modules",
                                    "cpu regs", "disasm",     "szczegóły błędu"};
        QTest::newRow("more threads")
            << true << QStringList{"general",  "call stacks", "modules",
                                   "cpu regs", "disasm",      "szczegóły błędu"};
    }
    void paneTabsFollowTheSections() {
        QFETCH(bool, otherThreads);
        QFETCH(QStringList, titles);
        // The compiled-in options do list processes, hardware and stack dump (see
        // pendingTabsNameWhatWillCome). They are missing from the expected titles only because
        // this report has no such sections.
        const ReportOptions options = compiledInOptions();
        Report report;
        report.fields = {{QStringLiteral("exception class"), QStringLiteral("EFIBClientError")}};
        report.sections = {
            {QStringLiteral("call stack"), QStringLiteral("#0 main")},
            {QStringLiteral("other threads"),
             otherThreads ? QStringLiteral("thread 2\n#0 poll") : QStringLiteral("(none)")},
            {QStringLiteral("modules"), QStringLiteral("libc.so.6")},
            {QStringLiteral("cpu registers"), QStringLiteral("rax=0")},
            {QStringLiteral("disassembling"), QStringLiteral("> ret")},
            {QStringLiteral("szczegóły błędu"), QStringLiteral("kliknąłem")}};
        // Makes a leading "general" tab from the fields, then one tab per section, with "call
        // stack" and "other threads" joined into one stacks tab.
        const QList<CrashReportTab> tabs = CrashDialogRecord::tabsFor(report, options);
        QStringList got;
        for (const auto& tab : tabs) {
            got << tab.title;
            // Every tab made from a complete report must be ready.
            QVERIFY(tab.ready);
        }
        QCOMPARE(got, titles);
        QCOMPARE(tabs[0].fields, report.fields);
        // With a thread listed, its "#0 poll" must be joined into the stacks tab. With "(none)"
        // the text cannot contain it either way.
        QCOMPARE(tabs[1].text.contains(u"#0 poll"), otherThreads);
        // The own thread's stack comes first in the joined text.
        QVERIFY(tabs[1].text.startsWith(u"#0 main"));
    }

    // While the report is completed, a tab is ready as soon as its own part
    // is: "general" with the header, the stacks once every listed one is,
    // each further tab with its section; the rest still read as pending.
    void partialTabsFillInPartByPart_data() {
        // sections: the section titles that have arrived so far. ready: the tab titles expected to
        // be ready.
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("ready");
        QTest::newRow("header only") << QStringList{} << QStringList{"general"};
        // The own stack alone leaves the stacks tab pending, because here the tab also waits for
        // the other threads' section.
        QTest::newRow("own stack, other threads not yet")
            << QStringList{"call stack"} << QStringList{"general"};
        QTest::newRow("all stacks")
            << QStringList{"call stack", "other threads"} << QStringList{"general", "call stacks"};
        // Six sections give six ready tabs, since the two stack sections share one tab. "stack
        // dump" and "disasm" stay pending.
        QTest::newRow("up to the registers")
            << QStringList{"call stack", "other threads", "modules",
                           "processes",  "hardware",      "cpu registers"}
            << QStringList{"general",   "call stacks", "modules",
                           "processes", "hardware",    "cpu regs"};
    }
    void partialTabsFillInPartByPart() {
        QFETCH(QStringList, sections);
        QFETCH(QStringList, ready);
        Report soFar;
        soFar.fields = {{QStringLiteral("exception class"), QStringLiteral("EFIBClientError")}};
        // Only "other threads" gets the text "thread 2", so the joined-text check below can tell
        // the two stack sections apart.
        for (const QString& title : sections)
            soFar.sections.append({title, title == u"other threads"
                                              ? QStringLiteral("thread 2")
                                              : QStringLiteral("text of ") + title});
        // The last argument is true, as in pendingTabsNameWhatWillCome, where it goes with the
        // plural "call stacks" title.
        const QList<CrashReportTab> tabs =
            CrashDialogRecord::partialTabs(soFar, compiledInOptions(), true);
        QStringList titles, readyTitles;
        for (const CrashReportTab& tab : tabs) {
            titles << tab.title;
            if (tab.ready)
                readyTitles << tab.title;
        }
        // The full list of eight tabs, in the same order, is expected whatever has arrived. Only
        // readiness and text vary.
        QCOMPARE(titles, (QStringList{"general", "call stacks", "modules", "processes", "hardware",
                                      "cpu regs", "stack dump", "disasm"}));
        QCOMPARE(readyTitles, ready);
        // The general tab carries the header fields unchanged, even when no section has come yet.
        QCOMPARE(tabs[0].fields, soFar.fields);
        if (ready.contains(u"call stacks"))
            QVERIFY(tabs[1].text.startsWith(u"text of call stack") &&
                    tabs[1].text.contains(u"thread 2"));
        // Index 5 is "cpu regs" in the fixed list, and its text is the section's text unchanged.
        if (ready.contains(u"cpu regs"))
            QCOMPARE(tabs[5].text, QStringLiteral("text of cpu registers"));
    }

    // With no report part at all, the same eight titles appear as for a partial report, and none
    // of them is ready.
    void pendingTabsNameWhatWillCome() {
        QStringList got;
        for (const auto& tab : CrashDialogRecord::pendingTabs(compiledInOptions(), true)) {
            got << tab.title;
            QVERIFY(!tab.ready);
        }
        QCOMPARE(got, (QStringList{"general", "call stacks", "modules", "processes", "hardware",
                                   "cpu regs", "stack dump", "disasm"}));
    }

    // The session keeps its record between progress updates; after each
    // update the dialog gets what a record built from scratch shows.
    void sessionRecordFollowsEveryUpdate() {
        // The kept session lives through every update and is compared, after each one, with a
        // fresh session made from the same state.
        Completing c;
        const auto kept = c.session();
        Report report;
        // Sends the whole report accumulated so far, not just the new part, so each update builds
        // on what the previous ones left in report.
        const auto tell = [&] { c.crash->setPartialReport(report); };
        // What came, and whether the dialog shows anything new for it.
        struct Update {
            // Printed by QVERIFY2 when a check fails, to name the update.
            const char* what;
            std::function<void()> apply;
            // True unless the update changes nothing visible. Only "own stack" sets false.
            bool shown = true;
        };
        // The order matters: each lambda changes the report left by the one before, and the whole
        // report is set only after every section is in.
        const QList<Update> updates{
            {"other threads read", [&] { c.crash->setOtherThreadsListed(true); }},
            {"header",
             [&] {
                 report.fields = {{QStringLiteral("exception class"), QStringLiteral("SIGSEGV")},
                                  {QStringLiteral("exception thread"), QStringLiteral("4242")}};
                 tell();
             }},
            {"header with the checksum",
             [&] {
                 // Inserting at index 1 puts the checksum between the exception class and the
                 // exception thread, so a field changes in the middle, not just at the end.
                 report.fields.insert(1, {QStringLiteral("callstack crc"), QStringLiteral("1a2b")});
                 tell();
             }},
            // The stacks' tab waits for the other threads' stacks.
            {"own stack",
             [&] {
                 report.sections.append(section(QStringLiteral("call stack")));
                 tell();
             },
             false},
            {"other threads' stacks",
             [&] {
                 report.sections.append(section(QStringLiteral("other threads")));
                 tell();
             }},
            {"two sections at once",
             [&] {
                 report.sections << section(QStringLiteral("modules"))
                                 << section(QStringLiteral("processes"));
                 tell();
             }},
            {"the rest",
             [&] {
                 report.sections << section(QStringLiteral("hardware"))
                                 << section(QStringLiteral("cpu registers"))
                                 << section(QStringLiteral("stack dump"))
                                 << section(QStringLiteral("disassembling"));
                 tell();
             }},
            {"complete",
             [&] {
                 // The whole report equals the last partial one. The record still changes, because
                 // it now holds a complete report (checked after the loop).
                 c.whole.set_value(report);
                 c.crash->notifyProgress();
             }},
            {"assistant's entries",
             [&] {
                 // Given after completion. The final check finds the details in reportText, so
                 // entries given late still reach the complete report's text.
                 c.crash->setAssistantEntries({.contactName = QStringLiteral("Jan"),
                                               .contactEmail = {},
                                               .details = QStringLiteral("kliknąłem")});
             }},
        };
        // Before any update, the kept session and a fresh one must already agree.
        CrashDialogRecord before = kept->record();
        QCOMPARE(before, c.session()->record());
        for (const Update& update : updates) {
            const char* what = update.what;
            update.apply();
            const CrashDialogRecord now = kept->record();
            // Updating in place must give the same record as building from scratch.
            QVERIFY2(now == c.session()->record(), what);
            // The record changes exactly when the update is marked shown. For example, "own stack"
            // must leave it equal to before.
            QVERIFY2((now != before) == update.shown, what);
            // A second call with no update in between must not give a different record.
            QVERIFY2(kept->record() == now, what); // asked again, nothing new
            before = now;
        }
        QVERIFY(before.reportComplete);
        QVERIFY(before.reportText.contains(u"kliknąłem"));
    }

    // An update does not build again what it did not change: the stacks'
    // tab (joined from two sections) when a later section comes, the
    // complete report's text when nothing came.
    void sessionRecordKeepsWhatAnUpdateLeft() {
        Completing c;
        const auto session = c.session();
        // Aggregate order is fields, then sections. Both stack sections are in from the start, so
        // the stacks tab is ready.
        Report report{
            {{QStringLiteral("exception class"), QStringLiteral("SIGSEGV")}},
            {section(QStringLiteral("call stack")), section(QStringLiteral("other threads"))}};
        c.crash->setPartialReport(report);
        const CrashDialogRecord stacks = session->record();
        report.sections.append(section(QStringLiteral("modules")));
        c.crash->setPartialReport(report);
        const CrashDialogRecord modules = session->record();
        // Index 2 is the modules tab, after "general" and the stacks tab.
        QCOMPARE(modules.tabs[2].text, QStringLiteral("text of modules"));
        QVERIFY(!modules.tabs[1].text.isEmpty());
        // isSharedWith is true only when both QStrings point at the same data. So the joined
        // stacks text was reused, not joined again, when modules came.
        QVERIFY(modules.tabs[1].text.isSharedWith(stacks.tabs[1].text));

        c.whole.set_value(report);
        c.crash->notifyProgress();
        const CrashDialogRecord complete = session->record();
        QVERIFY(!complete.reportText.isEmpty());
        // Asking again with nothing new must return the same reportText data, not a newly rendered
        // copy.
        QVERIFY(session->record().reportText.isSharedWith(complete.reportText));
    }

    // Checks the byte round trip first, then the framing of records sent one after another through
    // a process.
    void recordCrossesAPipeWhole() {
        const CrashDialogRecord sent = sampleRecord();
        QCOMPARE(CrashDialogRecord::fromBytes(sent.toBytes()), std::optional(sent));

        // `cat` hands back through a real pipe what it was given through another.
        QProcess pipe;
        // cat copies its standard input to its standard output, so the records written to it come
        // back to be read.
        pipe.start(QStringLiteral("cat"));
        QVERIFY(pipe.waitForStarted());
        QVERIFY(sent.writeTo(pipe));
        // The second record differs from the first only in reportComplete. Reading both back in
        // order shows that each read stops at the end of its own record.
        CrashDialogRecord second = sent;
        second.reportComplete = false;
        QVERIFY(second.writeTo(pipe));
        QCOMPARE(CrashDialogRecord::readFrom(pipe, 5000), std::optional(sent));
        QCOMPARE(CrashDialogRecord::readFrom(pipe, 5000), std::optional(second));
        // Closing the write channel gives cat end of input, so it exits.
        pipe.closeWriteChannel();
        QVERIFY(pipe.waitForFinished());
        // Both records have been read and cat has exited, so no bytes are left and readFrom
        // returns no value.
        QVERIFY(!CrashDialogRecord::readFrom(pipe, 200).has_value());
    }

    // Each row is a byte form that fromBytes must reject.
    void brokenRecordsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = sampleRecord().toBytes();
        // Three bytes short of a full record.
        QTest::newRow("cut short") << whole.left(whole.size() - 3);
        // One byte more than a full record: the data must end exactly where the record ends.
        QTest::newRow("trailing bytes") << whole + "x";
        QByteArray foreign = whole;
        // Only the first byte is changed, which breaks the leading magic value.
        foreign[0] = 'X';
        QTest::newRow("foreign magic") << foreign;
        // No bytes at all.
        QTest::newRow("empty") << QByteArray();
        // A record whose first list (the buttons) claims four billion entries:
        // refused without reserving room for them.
        QByteArray huge;
        {
            // The version is fixed, so these hand-written values are encoded the same whatever Qt
            // version runs the test.
            QDataStream out(&huge, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            // Header values in record order, then a count of 0xFFFFFFF0 with no entries after it.
            out << quint32(0x52435244) << quint16(1) << QStringLiteral("t") << QStringLiteral("x")
                << QStringLiteral("m") << true << quint32(0xFFFFFFF0u);
        }
        QTest::newRow("list count beyond the data") << huge;
    }
    void brokenRecordsAreRefused() {
        QFETCH(QByteArray, bytes);
        // Every broken form gives an empty optional, not a partly filled record.
        QVERIFY(!CrashDialogRecord::fromBytes(bytes).has_value());
    }

    void lengthBeyondTheLimitIsRefused() {
        QBuffer buffer;
        // The first four bytes claim a length beyond the limit, and only 16 bytes follow them.
        buffer.setData(QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(16, 'x'));
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(!CrashDialogRecord::readFrom(buffer, 100).has_value());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCrashDialogRecord)
#include "tst_crashdialogrecord.moc"
