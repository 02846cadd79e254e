/*
 * Tests the crash report writer against a temporary folder and reads back what it stored. Most
 * tests build a real report by throwing from a fixed call site and completing the snapshot on the
 * shared worker, then write it. The stored file is split at each report start, and each header is
 * parsed into named fields so the tests can check "count" and "exception message". The folder
 * lives as long as the test object, so init deletes the file before every test and each one starts
 * without it.
 */
#include "ThrowingCode.h"
#include "crashreport/CompletionWorker.h"
#include "crashreport/CrashHandling.h"
#include "crashreport/CrashReportBuilder.h"
#include "crashreport/CrashReportWriter.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"
#include "storage/ReportFileContent.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace rozpakuj::errorreport;

namespace {

// qFatal ends the whole run rather than one test, since no test can proceed without settings; the
// copy it returns may then be changed freely, as the data-driven test does.
CrashReporterSettings compiledIn() {
    auto s = CrashReporterSettings::load();
    if (!s)
        qFatal("the compiled-in crash reporter settings do not load");
    // The repeat rules do not depend on the slow sections.
    s->Plugins.clear();
    s->ShowDisAsm = false;
    return *s;
}

// Two distinct throw sites: failures from the same place are expected to merge into one counted
// report, while a failure from the other place gets a report of its own.
enum class Place { First, Second };

// Fails at `place`, always from this one call site, and has the crash report
// of it built as the reporter builds it, on `worker`.
std::shared_ptr<CrashHandling> crashAt(CompletionWorker& worker, Place place,
                                       const QString& message,
                                       const CrashReporterSettings& settings) {
    auto report = std::make_shared<CrashHandling>();
    const CrashReportBuilder builder(settings, QStringLiteral("1.0.0"));
    try {
        if (place == Place::First)
            crashtest::failAtFirstPlace(message);
        else
            crashtest::failAtSecondPlace(message);
    } catch (...) {
        // The snapshot is taken inside the catch, while current_exception still refers to the
        // thrown exception. If the call did not throw, the shared report comes back unfilled.
        builder.completeOn(worker, builder.snapshot(std::current_exception()), report);
    }
    return report;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as an empty array, which storedHeaders turns into an
    // empty list.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The header fields of every report in the file, oldest first.
QList<QList<ReportField>> storedHeaders(const QByteArray& content) {
    QList<QList<ReportField>> headers;
    // The text handed to parseHeader runs from each report's start to the end of the file, so
    // later reports follow it in the same string.
    for (const qsizetype start : ReportFileContent::reportStarts(content))
        headers << ReportText::parseHeader(QString::fromUtf8(content.mid(start)));
    return headers;
}

QString valueOf(const QList<ReportField>& fields, const QString& name) {
    for (const ReportField& f : fields)
        if (f.name == name)
            return f.value;
    // An absent field yields a null QString, so a first report with no "count" compares equal to
    // QString() and passes isNull.
    return {};
}

} // namespace

class TestCrashReportWriter : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString path_;
    CompletionWorker worker_;

private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so runs do not touch the user's real
    // folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        QVERIFY(folder_.isValid());
        path_ = folder_.filePath(QStringLiteral("raport_bledu.txt"));
        QFile::remove(path_);
    }

    void repeatsAreCountedInOneReport() {
        const CrashReporterSettings settings = compiledIn();
        const CrashReportWriter writer(settings, folder_.path());
        QCOMPARE(writer.file()->path(), path_);
        // Write 1 stores no count, write 2 turns it into "2", and write 3 into "3", while the
        // header count stays at one each time.
        const QStringList expectedCounts = {QString(), QStringLiteral("2"), QStringLiteral("3")};
        for (int i = 0; i < 3; ++i) {
            const auto report =
                crashAt(worker_, Place::First, QStringLiteral("awaria nr %1").arg(i + 1), settings);
            QVERIFY(writer.write(*report));
            QVERIFY(report->isWritten());
            const auto headers = storedHeaders(contentOf(path_));
            QCOMPARE(headers.size(), 1);
            QCOMPARE(valueOf(headers[0], QStringLiteral("count")), expectedCounts[i]);
            // The newer report stays.
            QCOMPARE(valueOf(headers[0], QStringLiteral("exception message")),
                     QStringLiteral("awaria nr %1").arg(i + 1));
        }
        // "count" stands directly after "callstack crc".
        const auto header = storedHeaders(contentOf(path_)).constFirst();
        for (qsizetype i = 0; i < header.size(); ++i) {
            if (header[i].name == u"count")
                QCOMPARE(header[i - 1].name, QStringLiteral("callstack crc"));
        }

        // Another place is another failure: a report of its own, not counted.
        const auto other = crashAt(worker_, Place::Second, QStringLiteral("inna awaria"), settings);
        QVERIFY(writer.write(*other));
        const auto headers = storedHeaders(contentOf(path_));
        QCOMPARE(headers.size(), 2);
        // The earlier report keeps its count of 3, and the second place's report is appended after
        // it without a count.
        QCOMPARE(valueOf(headers[0], QStringLiteral("count")), QStringLiteral("3"));
        QVERIFY(valueOf(headers[1], QStringLiteral("count")).isNull());
        QCOMPARE(valueOf(headers[1], QStringLiteral("exception message")),
                 QStringLiteral("inna awaria"));
    }

    void reportGoesInOnlyOnce() {
        const CrashReporterSettings settings = compiledIn();
        const CrashReportWriter writer(settings, folder_.path());
        const auto report = crashAt(worker_, Place::First, QStringLiteral("raz"), settings);
        report->setAssistantEntries({.contactName = QStringLiteral("Łucja Żak"),
                                     .contactEmail = QStringLiteral("lz@example.invalid"),
                                     .details = QStringLiteral("zapisałam plik")});
        QVERIFY(writer.write(*report));
        const QByteArray once = contentOf(path_);
        // The report is already marked written, so writing it again must leave the file byte for
        // byte unchanged.
        QVERIFY(writer.write(*report));
        QCOMPARE(contentOf(path_), once);
        // The report as the dialog would show it, entries included, in UTF-8.
        QCOMPARE(once, report->currentText()->toUtf8() + "\r\n\r\n");
        QVERIFY(once.contains("Nazwisko do kontaktów: Łucja Żak"));
    }

    void settingsDecideWhetherTheReportIsWritten_data() {
        QTest::addColumn<bool>("autoSave");
        QTest::addColumn<bool>("ifNotSent");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("written");
        // With autoSave and ifNotSent on, only unsent reports are written; with ifNotSent off,
        // sent ones are written too; with autoSave off, nothing is written.
        QTest::newRow("unsent") << true << true << false << true;
        QTest::newRow("sent") << true << true << true << false;
        QTest::newRow("sent, written all the same") << true << false << true << true;
        QTest::newRow("saving off") << false << true << false << false;
    }
    void settingsDecideWhetherTheReportIsWritten() {
        QFETCH(bool, autoSave);
        QFETCH(bool, ifNotSent);
        QFETCH(bool, sent);
        QFETCH(bool, written);
        CrashReporterSettings settings = compiledIn();
        settings.AutoSave = autoSave;
        settings.AutoSaveIfNotSent = ifNotSent;
        CrashHandling report;
        // A report with a single header field and no throw is enough to give the writer something
        // to store.
        report.setReport({{{QStringLiteral("date/time"), QStringLiteral("2026-12-13")}}, {}});
        if (sent)
            report.markSent();
        // A fresh writer per row. Since init removed the file, the return value, isWritten and the
        // file's existence must all agree.
        QCOMPARE(CrashReportWriter(settings, folder_.path()).write(report), written);
        QCOMPARE(report.isWritten(), written);
        QCOMPARE(QFile::exists(path_), written);
    }

    void noReportNoFile() {
        CrashHandling report; // the filter forbade a report: nothing was built
        QVERIFY(!CrashReportWriter(compiledIn(), folder_.path()).write(report));
        QVERIFY(!report.isWritten());
        QVERIFY(!QFile::exists(path_));
    }
};

QTEST_GUILESS_MAIN(TestCrashReportWriter)
#include "tst_crashreportwriter.moc"
