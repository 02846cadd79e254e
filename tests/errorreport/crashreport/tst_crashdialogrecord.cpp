// The small box's line-break rule, the report pane's tabs, and the dialog
// record's way through a pipe.
#include "crashreport/CrashDialogRecord.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/MessageLineBreaks.h"
#include "settings/CrashReporterSettings.h"

#include <QBuffer>
#include <QDataStream>
#include <QProcess>
#include <QTest>

using namespace rozpakuj::errorreport;

namespace {

ReportOptions compiledInOptions() {
    const auto settings = CrashReporterSettings::load();
    if (!settings)
        qFatal("the compiled-in crash reporter settings do not load");
    return CrashReportBuilder::optionsFrom(*settings, QStringLiteral("1.0"));
}

CrashDialogRecord sampleRecord() {
    CrashDialogRecord r;
    r.title = QStringLiteral("rozpakuj");
    r.text = QStringLiteral("Wystąpił błąd podczas pracy aplikacji.");
    r.exceptionMessage = QStringLiteral("Nie można wczytać biblioteki\r\nklienta");
    r.canContinue = false;
    r.buttons = {{CrashButton::Send, true, QStringLiteral("wyślij raport")},
                 {CrashButton::Save, false, {}}};
    r.focusedButton = 0;
    r.assistantTitle = QStringLiteral("Asystent wysyłania");
    r.assistantPages = {QStringLiteral("ContactForm"), QStringLiteral("ScrShotForm")};
    r.pleaseWaitTitle = QStringLiteral("Informacje");
    r.reportComplete = true;
    r.tabs = {{.title = QStringLiteral("general"),
               .ready = true,
               .fields = {{QStringLiteral("count"), QStringLiteral("2")}},
               .text = {}},
              {.title = QStringLiteral("modules"), .ready = false, .fields = {}, .text = {}}};
    r.reportText = QStringLiteral("date/time : 2026-12-13\r\n");
    return r;
}

} // namespace

class TestCrashDialogRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void smallBoxLineBreaks_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // 19 characters before the full stop (position 20), 10 after it.
        QTest::newRow("19 before, 10 after: broken") << "abcdefghijklmnopqrs. 123456789"
                                                     << "abcdefghijklmnopqrs.\n123456789";
        QTest::newRow("18 before: kept") << "abcdefghijklmnopqr. 123456789"
                                         << "abcdefghijklmnopqr. 123456789";
        QTest::newRow("9 after: kept") << "abcdefghijklmnopqrs. 12345678"
                                       << "abcdefghijklmnopqrs. 12345678";
        QTest::newRow("two sentences, two breaks")
            << "Nie można wczytać biblioteki. Sprawdź instalację klienta. Potem spróbuj znowu."
            << "Nie można wczytać biblioteki.\nSprawdź instalację klienta.\nPotem spróbuj znowu.";
        QTest::newRow("full stop without a blank after it")
            << "wersja biblioteki 3.0.11 nie pasuje do programu"
            << "wersja biblioteki 3.0.11 nie pasuje do programu";
        QTest::newRow("final full stop") << "Krótki komunikat o błędzie."
                                         << "Krótki komunikat o błędzie.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void smallBoxLineBreaks() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(breakMessageLines(message), shown);
    }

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
        const QList<CrashReportTab> tabs = CrashDialogRecord::tabsFor(report, options);
        QStringList got;
        for (const auto& tab : tabs) {
            got << tab.title;
            QVERIFY(tab.ready);
        }
        QCOMPARE(got, titles);
        QCOMPARE(tabs[0].fields, report.fields);
        QCOMPARE(tabs[1].text.contains(u"#0 poll"), otherThreads);
        QVERIFY(tabs[1].text.startsWith(u"#0 main"));
    }

    // While the report is completed, a tab is ready as soon as its own part
    // is: "general" with the header, the stacks once every listed one is,
    // each further tab with its section; the rest still read as pending.
    void partialTabsFillInPartByPart_data() {
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("ready");
        QTest::newRow("header only") << QStringList{} << QStringList{"general"};
        QTest::newRow("own stack, other threads not yet")
            << QStringList{"call stack"} << QStringList{"general"};
        QTest::newRow("all stacks")
            << QStringList{"call stack", "other threads"} << QStringList{"general", "call stacks"};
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
        for (const QString& title : sections)
            soFar.sections.append({title, title == u"other threads"
                                              ? QStringLiteral("thread 2")
                                              : QStringLiteral("text of ") + title});
        const QList<CrashReportTab> tabs =
            CrashDialogRecord::partialTabs(soFar, compiledInOptions(), true);
        QStringList titles, readyTitles;
        for (const CrashReportTab& tab : tabs) {
            titles << tab.title;
            if (tab.ready)
                readyTitles << tab.title;
        }
        QCOMPARE(titles, (QStringList{"general", "call stacks", "modules", "processes", "hardware",
                                      "cpu regs", "stack dump", "disasm"}));
        QCOMPARE(readyTitles, ready);
        QCOMPARE(tabs[0].fields, soFar.fields);
        if (ready.contains(u"call stacks"))
            QVERIFY(tabs[1].text.startsWith(u"text of call stack") &&
                    tabs[1].text.contains(u"thread 2"));
        if (ready.contains(u"cpu regs"))
            QCOMPARE(tabs[5].text, QStringLiteral("text of cpu registers"));
    }

    void pendingTabsNameWhatWillCome() {
        QStringList got;
        for (const auto& tab : CrashDialogRecord::pendingTabs(compiledInOptions(), true)) {
            got << tab.title;
            QVERIFY(!tab.ready);
        }
        QCOMPARE(got, (QStringList{"general", "call stacks", "modules", "processes", "hardware",
                                   "cpu regs", "stack dump", "disasm"}));
    }

    void recordCrossesAPipeWhole() {
        const CrashDialogRecord sent = sampleRecord();
        QCOMPARE(CrashDialogRecord::fromBytes(sent.toBytes()), std::optional(sent));

        // `cat` hands back through a real pipe what it was given through another.
        QProcess pipe;
        pipe.start(QStringLiteral("cat"));
        QVERIFY(pipe.waitForStarted());
        QVERIFY(sent.writeTo(pipe));
        CrashDialogRecord second = sent;
        second.reportComplete = false;
        QVERIFY(second.writeTo(pipe));
        QCOMPARE(CrashDialogRecord::readFrom(pipe, 5000), std::optional(sent));
        QCOMPARE(CrashDialogRecord::readFrom(pipe, 5000), std::optional(second));
        pipe.closeWriteChannel();
        QVERIFY(pipe.waitForFinished());
        QVERIFY(!CrashDialogRecord::readFrom(pipe, 200).has_value());
    }

    void brokenRecordsAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray whole = sampleRecord().toBytes();
        QTest::newRow("cut short") << whole.left(whole.size() - 3);
        QTest::newRow("trailing bytes") << whole + "x";
        QByteArray foreign = whole;
        foreign[0] = 'X';
        QTest::newRow("foreign magic") << foreign;
        QTest::newRow("empty") << QByteArray();
        // A record whose first list (the buttons) claims four billion entries:
        // refused without reserving room for them.
        QByteArray huge;
        {
            QDataStream out(&huge, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << quint32(0x52435244) << quint16(1) << QStringLiteral("t") << QStringLiteral("x")
                << QStringLiteral("m") << true << quint32(0xFFFFFFF0u);
        }
        QTest::newRow("list count beyond the data") << huge;
    }
    void brokenRecordsAreRefused() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!CrashDialogRecord::fromBytes(bytes).has_value());
    }

    void lengthBeyondTheLimitIsRefused() {
        QBuffer buffer;
        buffer.setData(QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(16, 'x'));
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(!CrashDialogRecord::readFrom(buffer, 100).has_value());
    }
};

QTEST_GUILESS_MAIN(TestCrashDialogRecord)
#include "tst_crashdialogrecord.moc"
