/*
 * Tests the crash report store: rendering and parsing report text, finding where each report
 * starts, deciding when a report repeats an earlier one, merging a new report into old file
 * content under a size limit, and writing, locking, mailing and placing the report file. The
 * helpers build the exact bytes the file should hold: each report is rendered, turned into UTF-8
 * and followed by a blank line, so expected content is a plain concatenation. The hostile cases
 * build a ReportScene in a temporary root and apply a per-row set-up function. They then snapshot
 * the tree before and after one write and compare everything outside the report file.
 * QStandardPaths test mode is switched on first, so the fallback data folder lies in test
 * locations that the placement test may delete.
 */
#include "ReportSamples.h"
#include "StoredTree.h"
#include "crashreport/CrashReportWriter.h"
#include "report/ReportText.h"
#include "settings/CrashReporterSettings.h"
#include "storage/ExceptionLogFile.h"
#include "storage/ReportFile.h"
#include "storage/ReportFileContent.h"
#include "storage/StorageFolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj::errorreport;
namespace tree = rozpakuj::errorreport::testing;
namespace samples = rozpakuj::errorreport::samples;

namespace {

// Cases where the lock cannot be had need not wait the program's full time for it.
constexpr int ShortLockWaitMs = 100;

// One report exactly as the file holds it: the "\r\n\r\n" ends its last line and leaves the blank
// line that separates it from the next report.
QByteArray stored(const Report& r) {
    return ReportText::render(r).toUtf8() + "\r\n\r\n";
}

// Old file content of exactly `total` bytes made of whole reports of about
// `reportSize` bytes each (the last one takes the rest).
QByteArray contentOfSize(qsizetype total, qsizetype reportSize) {
    // Builds a report whose stored size is exactly `size`. It measures a base report whose message
    // is one 'y', then lengthens the message by size - base characters (the +1 counts the 'y'
    // already in base). For example, base 500 and size 1000 give 501 'y's and 1000 bytes. Each
    // report gets its own place checksum, so none is a repeat of another.
    const auto sized = [](qsizetype size, int n) {
        samples::Identity id;
        // Eight zero-padded hex digits, e.g. n = 26 gives "$0000001a".
        id.placeCrc = QStringLiteral("$%1").arg(n, 8, 16, QChar(u'0'));
        const qsizetype base =
            stored(samples::report(id, QStringLiteral("x"), QStringLiteral("y"))).size();
        return stored(samples::report(id, QStringLiteral("x"),
                                      QString(std::max<qsizetype>(1, size - base + 1), u'y')));
    };
    QByteArray out;
    int n = 0;
    // Full-size reports are added while more than two sizes remain, so the last report takes the
    // rest. For 100001 and 1000, 99 reports leave 1001 for the last one; for 100001 and 80000 the
    // loop never runs and one report takes all 100001 bytes.
    while (total - out.size() > 2 * reportSize)
        out += sized(reportSize, n++);
    out += sized(total - out.size(), n);
    // Holds only while the remainder is at least the base report's size, which every row here
    // keeps.
    Q_ASSERT(out.size() == total);
    return out;
}

// Prefix match on CRLF-split lines; returns the first hit or an empty string when none matches.
QString fieldLine(const QByteArray& content, const QString& name) {
    for (const QString& line : QString::fromUtf8(content).split(QStringLiteral("\r\n")))
        if (line.startsWith(name))
            return line;
    return {};
}

// Its own place checksum keeps it from being a repeat of samples::report(), so both stay in the
// file side by side.
Report earlierReport() {
    return samples::report({.placeCrc = QStringLiteral("$000000E1")},
                           QStringLiteral("wcześniejszy"));
}

// The report file's hostile case: the file, the report written into it and what the file
// must hold afterwards (when the report stays beside the executable).
struct ReportScene : tree::HostileScene {
    // The short lock wait lets scenes whose lock is already held fail fast instead of waiting out
    // the normal time.
    explicit ReportScene(const QString& root)
        : HostileScene(root, QStringLiteral("bin/raport_bledu.txt"),
                       QStringLiteral("CrashReports-hostile")),
          file(ours(), QStringLiteral("CrashReports-hostile"), {}, ShortLockWaitMs) {}
    // The earlier report and the scene's report differ in place checksum, so the file must end up
    // holding both, earlier first.
    void writeEarlier() override {
        QVERIFY(file.write(earlier));
        expected = stored(earlier) + stored(report);
    }

    // Declared first, so it is built before the report members below.
    const ReportFile file;
    Report earlier = earlierReport();
    Report report = samples::report();
    // Relies on `report` being declared above it; scenes that write nothing earlier expect only
    // this report.
    QByteArray expected = stored(report);
};

using ReportSetUp = std::function<void(ReportScene&)>;

// The user's details quote a report; written twice, the repeat must replace the stored one
// whole and leave no orphan piece behind.
void userTextWithBoundaryLine(ReportScene& scene) {
    // The report gets a details section quoting a line that looks like a report's first line. It
    // is written once here, and the scene's later write of the same report makes it a repeat.
    scene.writeEarlier();
    scene.report.sections.append(
        {QStringLiteral("szczegóły błędu"),
         QStringLiteral("date/time        : 2020-01-01, 00:00:00:000\nexecutable: x")});
    Report first = scene.report;
    QVERIFY(scene.file.write(first));
    // The quoted line must come out indented by one space, because only lines that begin with
    // "date/time" start a report.
    QVERIFY(ReportText::render(scene.report)
                .contains(QStringLiteral("\r\n date/time        : 2020-01-01")));
    Report counted = scene.report;
    // The repeat carries count 2 at index 6, right after "callstack crc", and must replace the
    // first copy whole.
    counted.fields.insert(6, {QStringLiteral("count"), QStringLiteral("2")});
    scene.expected = stored(scene.earlier) + stored(counted);
}

// Another instance writes while the mail is on its way.
void concurrentWriterDuringSend(ReportScene& scene) {
    scene.writeEarlier();
    // The mail copy holds the file as read plus the new report; fromFile keeps just the part read,
    // for removal after sending.
    const ReportFile::MailCopy copy = scene.file.mailCopy(scene.report);
    QCOMPARE(copy.content, stored(scene.earlier) + stored(scene.report));
    Report meanwhile =
        samples::report({.placeCrc = QStringLiteral("$000000E2")}, QStringLiteral("w trakcie"));
    // A second ReportFile on the same path stands in for another instance writing between reading
    // and removal.
    QVERIFY(ReportFile(scene.ours(), {}).write(meanwhile));
    // Only the bytes that were mailed go; the report written meanwhile must stay, ahead of the
    // scene's later write.
    QVERIFY(scene.file.removeSent(copy.fromFile));
    scene.expected = stored(meanwhile) + stored(scene.report);
}

} // namespace

// Lets the std::function set-up serve as a QTest data column.
Q_DECLARE_METATYPE(ReportSetUp)

class TestReportFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void headerIsPaddedAndOrdered() {
        Report r;
        r.fields = {{QStringLiteral("date/time"), QStringLiteral("2026-12-13, 09:30:01:123")},
                    {QStringLiteral("exception message"), QStringLiteral("zły plik")},
                    {QStringLiteral("count"), QStringLiteral("2")}};
        r.sections = {{QStringLiteral("modules"), QStringLiteral("a\nb")},
                      {QStringLiteral("szczegóły błędu"), QStringLiteral("kliknąłem")}};
        // Field names are padded to the longest one ("exception message", 17 characters) before ":
        // ". Sections follow after a blank line as "name:" and then their lines, with LF turned
        // into CRLF. No line end closes the text.
        QCOMPARE(ReportText::render(r),
                 QStringLiteral("date/time        : 2026-12-13, 09:30:01:123\r\n"
                                "exception message: zły plik\r\n"
                                "count            : 2\r\n"
                                "\r\n"
                                "modules:\r\n"
                                "a\r\n"
                                "b\r\n"
                                "\r\n"
                                "szczegóły błędu:\r\n"
                                "kliknąłem"));
    }

    void headerParsesBack_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << QStringLiteral("nie można otworzyć pliku");
        QTest::newRow("with colon and blank") << QStringLiteral("ścieżka: /a/b");
        QTest::newRow("several lines") << QStringLiteral("pierwsza\ndruga\n\n  wcięta");
        QTest::newRow("empty") << QString();
    }
    void headerParsesBack() {
        QFETCH(QString, message);
        const Report r = samples::report({}, message);
        // Messages holding colons, blank or indented lines, or nothing at all must parse back to
        // the same field list.
        const QList<ReportField> fields = ReportText::parseHeader(ReportText::render(r));
        QCOMPARE(fields, r.fields);
    }

    void headerParserSkipsForeignLines() {
        const QString text = QStringLiteral("   stray indented line\n"
                                            "no separator here\n"
                                            "version : 2.0\n"
                                            "\n"
                                            "after the header: ignored\n");
        // Indented lines and lines without a colon are skipped, spaces around the name and value
        // are trimmed, and the first blank line ends the header.
        const QList<ReportField> fields = ReportText::parseHeader(text);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields.first(), (ReportField{QStringLiteral("version"), QStringLiteral("2.0")}));
    }

    void reportStartsAtDateTimeLines() {
        const QByteArray content = "foreign\r\ndate/time : a\r\nx date/time : no\r\n\r\n"
                                   "date/time: b\r\ndate/timex : no\r\n";
        // "foreign\r\n" is 9 bytes, so the first start is 9. "date/time : a\r\n" (15) and "x
        // date/time : no\r\n" (18) plus the blank line reach 44. The name must open the line and
        // be followed by a space or colon, so "x date/time" and "date/timex" are not starts.
        QCOMPARE(ReportFileContent::reportStarts(content), (QList<qsizetype>{9, 44}));
    }

    void repeatDefinition_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("repeat");
        QTest::newRow("identical") << QString() << true;
        QTest::newRow("all-threads checksum differs") << "allCrc" << true;
        QTest::newRow("place checksum differs") << "placeCrc" << false;
        QTest::newRow("stack checksum differs") << "stackCrc" << false;
        QTest::newRow("executable differs") << "executable" << false;
        QTest::newRow("module differs") << "module" << false;
        QTest::newRow("class differs") << "exceptionClass" << false;
        QTest::newRow("version differs") << "version" << false;
    }
    void repeatDefinition() {
        QFETCH(QString, field);
        QFETCH(bool, repeat);
        samples::Identity other;
        // Picks the identity member named by the row and appends "9" to it; the "identical" row
        // finds none and changes nothing.
        QString* member = field == u"allCrc"           ? &other.allCrc
                          : field == u"placeCrc"       ? &other.placeCrc
                          : field == u"stackCrc"       ? &other.stackCrc
                          : field == u"executable"     ? &other.executable
                          : field == u"module"         ? &other.module
                          : field == u"exceptionClass" ? &other.exceptionClass
                          : field == u"version"        ? &other.version
                                                       : nullptr;
        if (member)
            *member += QStringLiteral("9");
        // The message always differs, so only the identity members decide whether this is a
        // repeat.
        const Report storedReport = samples::report(other, QStringLiteral("inny komunikat"));
        QCOMPARE(ReportFileContent::isRepeat(storedReport.fields, samples::report()), repeat);
    }

    void repeatsAreCountedInTheFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Writes go to a real file in a temporary folder, with default settings.
        const ReportFile file(dir.filePath(QStringLiteral("raport_bledu.txt")), {});
        const Report unrelated = samples::report({.placeCrc = QStringLiteral("$FFFFFFFF")});
        for (int round = 1; round <= 3; ++round) {
            Report r = samples::report({}, QStringLiteral("wystąpienie %1").arg(round));
            // In round 2 an unrelated report is written first, so the repeat has another report to
            // move past.
            if (round == 2) {
                Report u = unrelated;
                QVERIFY(file.write(u));
            }
            QVERIFY(file.write(r));
            QFile f(file.path());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            const QString text = QString::fromUtf8(content);
            // Each round the earlier copy is replaced, so only one "wystąpienie" message is ever
            // in the file.
            QCOMPARE(text.count(QStringLiteral("wystąpienie")), 1);
            QVERIFY(text.contains(QStringLiteral("wystąpienie %1").arg(round)));
            if (round == 1) {
                QVERIFY(fieldLine(content, QStringLiteral("count")).isEmpty());
                continue;
            }
            // write() sets the count on the caller's report itself: 2 in round 2, 3 in round 3.
            QCOMPARE(r.field(QStringLiteral("count")), QString::number(round));
            // "count" directly after "callstack crc", padded like the others.
            const QStringList lines = text.split(QStringLiteral("\r\n"));
            // The last "callstack crc" line belongs to the newest report, so the count line
            // checked next is that report's own.
            qsizetype last = lines.size() - 1;
            while (last >= 0 && !lines.at(last).startsWith(QStringLiteral("callstack crc")))
                --last;
            QVERIFY(last >= 0);
            // "count" plus 12 spaces reaches 17 characters, the padding width set by the other
            // names.
            QCOMPARE(lines.at(last + 1), QStringLiteral("count            : %1").arg(round));
            // The unrelated report stays, before the newest one.
            QVERIFY(text.indexOf(QStringLiteral("$FFFFFFFF")) <
                    text.lastIndexOf(QStringLiteral("wystąpienie")));
        }
    }

    void latestRepeatIsTheOneReplaced() {
        Report older = samples::report({}, QStringLiteral("starszy"));
        // Index 6 puts count right after "callstack crc", as write() does.
        older.fields.insert(6, {QStringLiteral("count"), QStringLiteral("7")});
        Report newer = samples::report({}, QStringLiteral("nowszy"));
        newer.fields.insert(6, {QStringLiteral("count"), QStringLiteral("2")});
        Report incoming = samples::report({}, QStringLiteral("najnowszy"));
        const QByteArray out =
            ReportFileContent::merge(stored(older) + stored(newer), incoming, {});
        // The count follows the newest stored repeat (2 + 1), not the older one's 7.
        QCOMPARE(incoming.field(QStringLiteral("count")), QStringLiteral("3"));
        QVERIFY(out.contains("starszy"));
        // Checked with ": " and the line end because "nowszy" is also part of "najnowszy".
        QVERIFY(!out.contains(": nowszy\r\n"));
        QVERIFY(out.endsWith(stored(incoming)));
    }

    void sizeLimit_data() {
        QTest::addColumn<qsizetype>("total");
        QTest::addColumn<qsizetype>("reportSize");
        QTest::addColumn<bool>("dropped");
        // The rows place the limit at 100000 bytes: content of exactly that size stays whole, one
        // byte more starts dropping. The last row's content is a single 100001-byte report, so
        // there is no later start to cut at.
        QTest::newRow("under the limit") << qsizetype(99999) << qsizetype(1000) << false;
        QTest::newRow("exactly the limit") << qsizetype(100000) << qsizetype(1000) << false;
        QTest::newRow("just over the limit") << qsizetype(100001) << qsizetype(1000) << true;
        // With 30000-byte reports the last one takes 40000. Keeping the last two gives 70000,
        // under 75000, while three would be 100000, so 70000 bytes stay.
        QTest::newRow("far over, large reports") << qsizetype(400000) << qsizetype(30000) << true;
        QTest::newRow("no small-enough boundary") << qsizetype(100001) << qsizetype(80000) << false;
    }
    void sizeLimit() {
        QFETCH(qsizetype, total);
        QFETCH(qsizetype, reportSize);
        QFETCH(bool, dropped);
        const QByteArray old = contentOfSize(total, reportSize);
        Report incoming = samples::report({.placeCrc = QStringLiteral("$NEW00000")});
        const QByteArray out = ReportFileContent::merge(old, incoming, {});
        QVERIFY(out.endsWith(stored(incoming)));
        // What is left before the new report is what merge kept of the old content.
        const QByteArray kept = out.first(out.size() - stored(incoming).size());
        if (!dropped) {
            QCOMPARE(kept, old);
            return;
        }
        QVERIFY(kept.size() < 75000);
        // Dropping removes the oldest reports, so what stays is a tail of the old content that
        // begins at a report start.
        QVERIFY(old.endsWith(kept));
        QVERIFY(kept.startsWith("date/time"));
        // Only as many reports as needed went: one more would have been too much.
        const QList<qsizetype> starts = ReportFileContent::reportStarts(old);
        const qsizetype cut = old.size() - kept.size();
        // The cut lies on a report start, so the start just before it marks the tail that one more
        // kept report would have given.
        const qsizetype previous = starts.at(starts.indexOf(cut) - 1);
        QVERIFY(old.size() - previous >= 75000);
    }

    void foreignText_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<bool>("keptWhole");
        QTest::newRow("empty") << QByteArray() << true;
        // Content with no report start offers no place to cut, so it stays whole even far over the
        // limit.
        QTest::newRow("huge single line, no boundary") << QByteArray(300000, 'z') << true;
        QTest::newRow("broken UTF-8 without line end") << QByteArray("\xff\xfe\xc5 text") << true;
        QByteArray broken = stored(samples::report({}, QStringLiteral("stary")));
        // Same identity as the incoming report, so it is replaced as a repeat even with invalid
        // UTF-8 inside.
        broken.replace("stacja", "sta\xff\xc3");
        QTest::newRow("our report with broken UTF-8") << broken << false;
        // Its version differs, so it is no repeat and stays whole.
        QTest::newRow("LF line ends")
            << stored(samples::report({.version = QStringLiteral("0.9")})).replace("\r\n", "\n")
            << true;
        // 110001 bytes over the limit: the foreign prefix before the first report start is dropped
        // too.
        QTest::newRow("foreign prefix, over limit")
            << QByteArray(90000, 'p') + "\n" + contentOfSize(20000, 1000) << false;
    }
    void foreignText() {
        QFETCH(QByteArray, old);
        QFETCH(bool, keptWhole);
        Report incoming = samples::report();
        const QByteArray out = ReportFileContent::merge(old, incoming, {});
        QVERIFY(out.endsWith(stored(incoming)));
        const QByteArray kept = out.first(out.size() - stored(incoming).size());
        if (keptWhole) {
            QVERIFY(kept.startsWith(old));
            // Kept text that lacked a final line end gets one, so the new report starts on a line
            // of its own.
            QVERIFY(kept.isEmpty() || kept.endsWith('\n'));
        } else {
            QVERIFY(kept.size() < old.size());
        }
        // The new report is found again as a report of its own.
        QVERIFY(ReportFileContent::reportStarts(out).contains(kept.size()));
    }

    void fileIsUtf8WithSeparators() {
        QTemporaryDir dir;
        const ReportFile file(dir.filePath(QStringLiteral("r.txt")), {});
        Report a =
            samples::report({.placeCrc = QStringLiteral("$00000001")}, QStringLiteral("żółć"));
        Report b =
            samples::report({.placeCrc = QStringLiteral("$00000002")}, QStringLiteral("gęś"));
        QVERIFY(file.write(a));
        QVERIFY(file.write(b));
        QFile f(file.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // Different place checksums keep both reports; the bytes are the exact concatenation, with
        // nothing before the first report.
        QCOMPARE(content, stored(a) + stored(b));
        QVERIFY(content.contains("\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87")); // "żółć" in UTF-8
        QVERIFY(content.startsWith("date/time"));
    }

    void lockedFileIsNotWritten() {
        QTemporaryDir dir;
        // The short wait makes the failed write return quickly.
        const ReportFile file(dir.filePath(QStringLiteral("r.txt")), {}, ShortLockWaitMs);
        Report first = samples::report();
        QVERIFY(file.write(first));
        // The lock lives beside the file as path + ".lock"; holding it from a second QLockFile
        // blocks the write.
        QLockFile other(file.path() + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        Report second = samples::report({.placeCrc = QStringLiteral("$00000009")});
        // A write that cannot get the lock fails and leaves the file as it was.
        QVERIFY(!file.write(second));
        other.unlock();
        QFile f(file.path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), stored(first));
    }

    void contentWithAddsTheCurrentReport() {
        QTemporaryDir dir;
        const ReportFile file(dir.filePath(QStringLiteral("r.txt")), {});
        const Report current = samples::report();
        // With no file yet, the copy is the report alone.
        QCOMPARE(file.contentWith(current), stored(current)); // no file yet: the report alone
        Report first = samples::report({.placeCrc = QStringLiteral("$00000001")});
        QVERIFY(file.write(first));
        const ReportFile::MailCopy copy = file.mailCopy(current);
        QCOMPARE(copy.content, stored(first) + stored(current));
        QCOMPARE(copy.fromFile, stored(first));
        // When nothing was written after the mail copy, removing what was sent removes the whole
        // file.
        QVERIFY(file.removeSent(copy.fromFile));
        QVERIFY(!QFile::exists(file.path()));
    }

    void settingsPlaceTheFile() {
        const auto settings = CrashReporterSettings::load();
        QVERIFY(settings);
        QTemporaryDir dir;
        // A writable folder outside the installed-program folders gets the file directly inside
        // it.
        auto beside = reportFileFor(*settings, dir.path());
        QVERIFY(beside);
        QCOMPARE(beside->path(), dir.filePath(QStringLiteral("raport_bledu.txt")));
        // Written beside: the fallback folder is not made on the way.
        const QString dataFolder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The data folder is removed first, so its absence after the write shows the write did not
        // create it.
        QDir(dataFolder).removeRecursively();
        Report first = samples::report();
        QVERIFY(beside->write(first));
        QVERIFY2(!QFileInfo::exists(dataFolder), qPrintable(dataFolder));

        // A folder that cannot hold files, even for root: a path below a regular file.
        QFile blocker(dir.filePath(QStringLiteral("plik")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A folder under a regular file cannot exist, so placement falls back to the data
        // location.
        auto elsewhere = reportFileFor(*settings, blocker.fileName() + QStringLiteral("/bin"));
        QVERIFY(elsewhere);
        QVERIFY(elsewhere->path().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(elsewhere->path().endsWith(QStringLiteral("/raport_bledu.txt")));
        Report r = samples::report();
        QVERIFY(elsewhere->write(r));
        QVERIFY(QFile::remove(elsewhere->path()));

        // An installed program is never written beside, not even by root, who could.
        auto installed = reportFileFor(*settings, QStringLiteral("/usr/bin"));
        QVERIFY(installed);
        QCOMPARE(installed->path(), elsewhere->path());
    }

    // Hostile and unlucky things in the report file's place or beside it. In every case no
    // byte outside our file changes (what stood in its place is set aside whole, never
    // followed) and no report is lost.
    void hostileCases_data() {
        QTest::addColumn<ReportSetUp>("setUp");
        // The rows shared with other stores get this file's names, the mode of an earlier file, a
        // leftover temporary file's suffix and content, and the two report-specific set-ups above.
        tree::addSharedRows<ReportSetUp>(
            {.otherFile = QStringLiteral("hasla.txt"),
             .missingFile = QStringLiteral("nowy.txt"),
             .earlierMode = 0640,
             .tempSuffix = QStringLiteral(".new-AbCd1234"),
             .tempBytes = stored(earlierReport()) + QByteArray(100000, 'x'),
             .userTextWithBoundaryLine = userTextWithBoundaryLine,
             .concurrentWriterDuringSend = concurrentWriterDuringSend});
        QTest::newRow("link to a file")
            << ReportSetUp(tree::hostile::linkTo(QStringLiteral("../outside/hasla.txt")));
        // A FIFO in the file's place must neither be written into nor be read as old content.
        QTest::newRow("a FIFO in its place") << ReportSetUp(tree::hostile::fifoInPlace);
    }
    void hostileCases() {
        QFETCH(ReportSetUp, setUp);
        QTemporaryDir root;
        ReportScene scene(root.path());
        tree::prepare(scene);
        // A file outside the report folder that no write may change or copy into a report.
        const QByteArray secret = "tajne dane innego programu\r\n";
        {
            QFile f(scene.path(QStringLiteral("outside/hasla.txt")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(secret);
        }
        // Rows whose set-up cannot be built here end the test early.
        if (!tree::setUpOrSkip(scene, setUp))
            return;

        // The mail copy never carries what stands in the file's place but is not it.
        QVERIFY(!scene.file.contentWith(scene.report).contains(secret));
        const tree::Tree before = tree::snapshot(root.path());
        QVERIFY(scene.file.write(scene.report));
        const tree::Tree after = tree::snapshot(root.path());
        // Everything but our file must match what the scene predicts from the earlier snapshot.
        QCOMPARE(tree::outsideOurFile(after, scene.name), tree::outsideAfterWrite(scene, before));

        QVERIFY(after.contains(scene.name));
        QCOMPARE(after[scene.name].kind, QStringLiteral("file"));
        // Without its lock our file keeps what it held.
        QCOMPARE(after[scene.name].content,
                 scene.lockTaken ? stored(scene.earlier) : scene.expected);
        tree::checkOwnerKept(scene, after);
        if (scene.lockTaken) {
            // The report went to the user's data folder instead of being dropped.
            QFile f(scene.fallback);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The fallback file holds only the new report, and it is removed so later rows start
            // without it.
            QCOMPARE(f.readAll(), stored(scene.report));
            QVERIFY(QFile::remove(scene.fallback));
        }
    }

    // Reports written before free text was guarded keep parsing as they did.
    void olderFilesParseAsBefore() {
        const QByteArray old = "date/time : 2026-01-01\r\nexecutable: a\r\n\r\nszczegóły:\r\n"
                               "date/time : quoted\r\n\r\n";
        // Unindented quoted lines in old files still start a report, so such files keep splitting
        // as before.
        QCOMPARE(ReportFileContent::reportStarts(old),
                 (QList<qsizetype>{0, old.indexOf("date/time : quoted")}));
    }

    void setAsideFilesKeepTheNewestThree() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.txt"));
        for (int i = 1; i <= 4; ++i) {
            // Four set-aside names whose timestamps sort by name from oldest to newest.
            QFile f(path + QStringLiteral(".damaged-20200101-00000%1-000").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A dangling link in the file's place is set aside, not followed.
        QVERIFY(QFile::link(QStringLiteral("/nonexistent"), path));
        Report r = samples::report();
        QVERIFY(ReportFile(path, {}).write(r));
        QStringList aside = QDir(dir.path())
                                .entryList({QStringLiteral("r.txt.damaged-*")},
                                           QDir::System | QDir::AllEntries, QDir::Name);
        QCOMPARE(aside.size(), 3);
        // 000001 and 000002 are gone; the link set aside now sorts after the 2020 stamps.
        QCOMPARE(aside.first(), QStringLiteral("r.txt.damaged-20200101-000003-000"));
        QVERIFY(QFileInfo(dir.filePath(aside.last())).isSymLink());
    }

    // Reports hold raw stack memory, paths and the process list: a file we make is the
    // owner's alone whatever the umask; a file that was there keeps the mode it had.
    void newFilesAreTheOwnersAlone_data() {
        QTest::addColumn<bool>("exceptionLog");
        QTest::addColumn<int>("before"); // mode of the file that was there; -1: none
        QTest::addColumn<int>("after");
        for (const bool log : {false, true}) {
            const char* kind = log ? "exception log" : "report file";
            QTest::addRow("%s, new", kind) << log << -1 << 0600;
            QTest::addRow("%s, kept 0644", kind) << log << 0644 << 0644;
            QTest::addRow("%s, kept 0640", kind) << log << 0640 << 0640;
        }
    }
    void newFilesAreTheOwnersAlone() {
        QFETCH(bool, exceptionLog);
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(exceptionLog ? QStringLiteral("rozpakuj.elf")
                                                       : QStringLiteral("raport_bledu.txt"));
        // With umask 022 a plainly created file would get 0644, so 0600 shows the store sets the
        // mode itself.
        const mode_t umaskWas = ::umask(022);
        const auto write = [&] {
            Report r = samples::report();
            if (exceptionLog)
                return ExceptionLogFile(path, {}, {}).store(r, {}).has_value();
            return ReportFile(path, {}).write(r);
        };
        bool ok = true;
        if (before >= 0)
            ok = write() && ::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0;
        ok = ok && write();
        ::umask(umaskWas);
        QVERIFY(ok);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // 07777 keeps the permission and special bits and drops the file type.
        QCOMPARE(int(st.st_mode & 07777), after);
    }

    void installedProgramFolders_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("installed");
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr itself") << "/usr" << true;
        QTest::newRow("/usr/local/bin") << "/usr/local/bin" << true;
        QTest::newRow("/usr/bin/") << "/usr/bin/" << true;
        // Paths are normalised first: dots and trailing slashes are resolved, and only whole
        // components under /usr count, so "/usrlocal" and "/usr/../home" do not.
        QTest::newRow("dots leading back in") << "/usr/lib/x/../../bin" << true;
        QTest::newRow("dots leading out") << "/usr/../home/ala" << false;
        QTest::newRow("a name starting like it") << "/usrlocal/bin" << false;
        QTest::newRow("a build tree") << "/home/ala/rozpakuj/build" << false;
        QTest::newRow("a usr folder elsewhere") << "/tmp/x/usr/bin" << false;
    }
    void installedProgramFolders() {
        QFETCH(QString, folder);
        QFETCH(bool, installed);
        QCOMPARE(StorageFolder::isInstalledProgramFolder(folder), installed);
    }
};

QTEST_GUILESS_MAIN(TestReportFile)
#include "tst_reportfile.moc"
