/*
 * Tests the exception log's storage: the text format that serializes and parses lists of reports,
 * the scan that checks long text in pieces and must agree with the parser, and ExceptionLogFile.
 * ExceptionLogFile stores a report beside the executable or in a fallback below the user's data
 * folder, keeps a bounded number of the newest reports and sets aside text it cannot parse.
 * Reports are told apart by the number in their exception message. Each case works below its own
 * QTemporaryDir, and the hostile cases compare snapshots of the whole tree taken before and after
 * the store.
 */
#include "ReportSamples.h"
#include "StoredTree.h"
#include "exceptionlog/ExceptionLog.h"
#include "settings/ExceptionLogSettings.h"
#include "storage/ExceptionLogFile.h"
#include "storage/ExceptionLogFormat.h"

#include <QDir>
#include <QFile>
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

// The number goes into the exception message as "błąd n", by which the cases check which reports a
// log kept and in what order.
Report numbered(int n, const QString& version = QStringLiteral("1.0")) {
    return samples::report({.version = version}, QStringLiteral("błąd %1").arg(n));
}

// A file that is missing or cannot be opened reads as empty bytes, so through this a case cannot
// tell it from an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Serves both as the scene's fallback subfolder and as the log's own, so the path the scene
// computes is the one the lock-taken case expects the store to return.
const QString HostileSubfolder = QStringLiteral("ExceptionLog-hostile");

// The exception log's hostile case: the log, the report stored into it and the reports it
// must hold afterwards.
struct LogScene : tree::HostileScene {
    // The base is built before the log member, so ours() already joins root and "bin/rozpakuj.elf"
    // when the log is given its path.
    explicit LogScene(const QString& root)
        : HostileScene(root, QStringLiteral("bin/rozpakuj.elf"), HostileSubfolder),
          // A lock that cannot be had need not be waited for the program's full time.
          log(ours(), HostileSubfolder, {.lockWaitMs = 100}) {}
    // Report 0 goes in front because it was stored before the case's own report 1, which the
    // expectation already holds.
    void writeEarlier() override {
        QVERIFY(log.store(numbered(0), QStringLiteral("1.0")));
        expected.prepend(numbered(0));
    }

    ExceptionLogFile log;
    Report report = numbered(1);
    // What the log must parse to after the case's store; a set-up that leaves earlier reports in
    // the file adds them to this list.
    QList<Report> expected{numbered(1)};
};

using LogSetUp = std::function<void(LogScene&)>;

// Stores the scene's report once before the case stores it again, so the log must keep two reports
// whose text mimics the format's own header field, report, end, section and section-line starts,
// and must still parse both back whole.
void userTextWithBoundaryLine(LogScene& scene) {
    scene.report.sections.append(
        {QStringLiteral("szczegóły błędu"),
         QStringLiteral("date/time : 2020-01-01\nreport\nend\n| x\nsection y\n")});
    // This adds a second field also named "exception message", so the format must keep two fields
    // of one name, in their order.
    scene.report.fields.append(
        {QStringLiteral("exception message"), QStringLiteral("end\nreport\ndate/time : x")});
    QVERIFY(scene.log.store(scene.report, QStringLiteral("1.0")));
    scene.expected = {scene.report, scene.report};
}

// The send first reads the log's pieces, the header line and report 0. A second ExceptionLogFile
// on the same path then stores report 7. Expecting 0, 7, 1 means the case's later store must work
// from the file as it now stands, not from the text read for the send, or report 7 would be lost.
void concurrentWriterDuringSend(LogScene& scene) {
    scene.writeEarlier();
    const QStringList sending = scene.log.textByReport();
    QCOMPARE(sending.size(), 2);
    ExceptionLogFile other(scene.ours(), HostileSubfolder, {});
    QVERIFY(other.store(numbered(7), QStringLiteral("1.0")));
    scene.expected = {numbered(0), numbered(7), numbered(1)};
}

} // namespace

Q_DECLARE_METATYPE(LogSetUp)

class TestExceptionLogFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode moves the standard locations to test folders, so the fallbacks below the user's
    // data folder never touch the real one.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void formatRoundTrips_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("section");
        QTest::newRow("plain Polish")
            << QStringLiteral("zażółć gęślą jaźń") << QStringLiteral("#0 main");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc\r") << QStringLiteral("x\r\ny\n");
        QTest::newRow("escapes themselves")
            << QStringLiteral("C:\\temp\\n\\x41") << QStringLiteral("\\\\");
        // The parser refuses a raw control character in a file, as a later row shows, so serialize
        // must escape these for them to round-trip.
        QTest::newRow("tabs and controls")
            << QStringLiteral("a\tb\x01\x7f") << QStringLiteral("\x1b[0m");
        QTest::newRow("looks like the format")
            << QStringLiteral("end") << QStringLiteral("end\nreport\n| x\nsection y\nfield z\tw");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only line breaks") << QStringLiteral("\n") << QStringLiteral("\n\n");
    }
    void formatRoundTrips() {
        QFETCH(QString, value);
        QFETCH(QString, section);
        Report r = samples::report();
        // The field's name holds a tab, a colon and a line break, and the section's name a tab, so
        // names must survive the format as values do.
        r.fields.append({QStringLiteral("name\twith: odd\nparts"), value});
        r.sections.append({QStringLiteral("sekcja\t1"), section});
        r.sections.append({QStringLiteral("druga"), value});
        const QList<Report> reports{r, samples::report(), r};
        const QByteArray text = ExceptionLogFormat::serialize(reports);
        QVERIFY(text.startsWith(ExceptionLogFormat::Header.toByteArray() + '\n'));
        const auto parsed = ExceptionLogFormat::parse(text);
        QVERIFY(parsed);
        QCOMPARE(*parsed, reports);
        // Serializing the parsed list must give back the very same bytes, so each list of reports
        // has exactly one text.
        QCOMPARE(ExceptionLogFormat::serialize(*parsed), text);
    }

    // Every row but the first and the last changes one spot of a good one-report log, so the
    // parser must notice a single bad spot.
    void foreignOrDamagedTextIsRefused_data() {
        QTest::addColumn<QByteArray>("text");
        const QByteArray good = ExceptionLogFormat::serialize({samples::report()});
        QTest::newRow("other header") << QByteArray("some other log\n");
        QTest::newRow("cut off inside a report") << good.first(good.size() - 4);
        QTest::newRow("no final line break") << good.chopped(1);
        QTest::newRow("broken UTF-8") << QByteArray(good).replace("stacja", "st\xff\xfe");
        QTest::newRow("raw control character") << QByteArray(good).replace("stacja", "st\x01");
        QTest::newRow("unknown escape") << QByteArray(good).replace("stacja", "st\\q");
        QTest::newRow("short hex escape") << QByteArray(good).replace("stacja", "st\\x4");
        // A printable character must stand raw, so an escape of one is refused even though it
        // would decode.
        QTest::newRow("hex escape of a printable") << QByteArray(good).replace("stacja", "\\x41");
        QTest::newRow("field without tab")
            << QByteArray(good).replace("field computer name\t", "field computer name ");
        QTest::newRow("stray line") << QByteArray(good).replace("\nend\n", "\nhello\nend\n");
        // A section text line ("| ...") placed among the header fields, where no section is open.
        QTest::newRow("section line outside a section")
            << QByteArray(good).replace("field computer name", "| x\nfield computer name");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\n", 4);
    }
    void foreignOrDamagedTextIsRefused() {
        QFETCH(QByteArray, text);
        QVERIFY(!ExceptionLogFormat::parse(text));
    }

    // A rewrite checks long text in pieces; the pieces must judge it as the parser does,
    // whatever escape or character stands at a piece's edge. Small pieces put a piece edge at
    // every place of the unit in a few kilobytes; one case keeps the program's own size.
    void scanAgreesWithParseOnLongLines_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("damage"); // put in near the end; empty: none
        QTest::addColumn<qsizetype>("piece");
        const qsizetype small = 61; // shares no factor with the units' escaped sizes
        QTest::newRow("escapes") << QStringLiteral("a\x01\\\n\t") << QByteArray() << small;
        QTest::newRow("Polish letters") << QStringLiteral("zażółć") << QByteArray() << small;
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600x") << QByteArray() << small;
        // The damage rows insert bytes the parser refuses (an unknown escape, an incomplete UTF-8
        // sequence, a raw control) late in the line, after many piece edges, so the scan must
        // carry its judgement across those edges.
        QTest::newRow("bad escape late") << QStringLiteral("a\x01") << QByteArray("\\q") << small;
        QTest::newRow("broken UTF-8 late") << QStringLiteral("ą") << QByteArray("\xc4") << small;
        QTest::newRow("raw control late") << QStringLiteral("ę") << QByteArray("\x02") << small;
        QTest::newRow("Polish letters, pieces of a mebibyte")
            << QStringLiteral("zażółć") << QByteArray() << ExceptionLogFormat::ScanPieceBytes;
    }
    void scanAgreesWithParseOnLongLines() {
        QFETCH(QString, unit);
        QFETCH(QByteArray, damage);
        QFETCH(qsizetype, piece);
        const auto bytesOf = [](const QString& value) {
            Report r;
            r.fields = {{QStringLiteral("x"), value}};
            return ExceptionLogFormat::serializeReport(r).size();
        };
        // The bytes one more unit adds to a serialized report, counting escapes as the format
        // writes them; subtracting the single-unit size cancels the report's fixed part.
        const qsizetype unitBytes = bytesOf(unit + unit) - bytesOf(unit);
        // Many edges in small pieces; two in the section and one in the field in large ones.
        const qsizetype edges = piece < ExceptionLogFormat::ScanPieceBytes ? 40 : 2;
        Report r = numbered(1);
        // With piece 61 and 40 edges, the section gets (61 × 40 + 15) / unitBytes repetitions,
        // about 40¼ pieces of text; the field below gets (61 × 20 + 15) / unitBytes, about 20¼.
        r.sections.append(
            {QStringLiteral("długa"), unit.repeated((piece * edges + piece / 4) / unitBytes)});
        r.fields.append({QStringLiteral("długie pole"),
                         unit.repeated((piece * (edges / 2) + piece / 4) / unitBytes)});
        QByteArray text = ExceptionLogFormat::serialize({r, numbered(2)});
        if (!damage.isEmpty()) { // near the end of the long section line
            // The first "section d" in the text is the long section's header line; the "| " after
            // it starts its text, and the damage goes 7 bytes before that line's end.
            const qsizetype line = text.indexOf("\n| ", text.indexOf("section d")) + 3;
            text.insert(text.indexOf('\n', line) - 7, damage);
        }
        const auto parsed = ExceptionLogFormat::parse(text);
        // scan() receives the piece size directly. Its result must exist exactly when parse()
        // succeeds, and parse() must succeed exactly on the rows without damage.
        const auto stored = ExceptionLogFormat::scan(text, piece);
        QCOMPARE(stored.has_value(), parsed.has_value());
        QCOMPARE(parsed.has_value(), damage.isEmpty());
        if (parsed) {
            // Each scanned entry carries a report's version and its begin and end offsets; the
            // second entry's range must be that report's serialized bytes without their first
            // byte.
            QCOMPARE(stored->size(), 2);
            QCOMPARE(stored->at(1).version, QStringLiteral("1.0"));
            QCOMPARE(text.sliced(stored->at(1).begin, stored->at(1).end - stored->at(1).begin),
                     ExceptionLogFormat::serializeReport(numbered(2)).sliced(1));
        }
    }

    void emptyFileIsAnEmptyLog() {
        const auto parsed = ExceptionLogFormat::parse(QByteArray());
        QVERIFY(parsed);
        QVERIFY(parsed->isEmpty());
    }

    // With keep 32 and 33 stores, only report 1, the oldest, is dropped, and the path stays the
    // one given, so nothing fell back.
    void keepsTheNewest32() {
        QTemporaryDir dir;
        ExceptionLogFile log(dir.filePath(QStringLiteral("rozpakuj.elf")),
                             QStringLiteral("ExceptionLog/rozpakuj"), {.keep = 32});
        for (int n = 1; n <= 33; ++n)
            QVERIFY(log.store(numbered(n), QStringLiteral("1.0")));
        const QList<Report> reports = log.reports();
        QCOMPARE(reports.size(), 32);
        QCOMPARE(reports.first().field(QStringLiteral("exception message")),
                 QStringLiteral("błąd 2"));
        QCOMPARE(reports.last().field(QStringLiteral("exception message")),
                 QStringLiteral("błąd 33"));
        QCOMPARE(log.path(), dir.filePath(QStringLiteral("rozpakuj.elf")));
    }

    // A long log: only its end is read, as far back as the reports kept reach,
    // over several of the pieces it is read in. The kept reports stay byte for
    // byte, the file's start is checked, and what the dropped reports held is
    // not (it goes anyway).
    void storingIntoALongLog_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("damage"); // replaced in the report of that index
        QTest::addColumn<int>("damagedReport");
        QTest::addColumn<QString>("newestVersion");
        QTest::addColumn<int>("kept");      // reports of the old log left after the store
        QTest::addColumn<bool>("setAside"); // the old file was not ours
        // With 1500 reports, 31 old ones stay beside the new one, 32 in all; a 20-report log keeps
        // all 20.
        QTest::newRow("many reports") << 1500 << QString() << 0 << "1.0" << 31 << false;
        QTest::newRow("fewer than kept") << 20 << QString() << 0 << "1.0" << 20 << false;
        // The newest old report's version, 0.9, differs from the running 1.0, so every old report
        // is dropped without anything being set aside.
        QTest::newRow("newest of another version") << 1500 << QString() << 0 << "0.9" << 0 << false;
        // Report 1490 lies among the last 31, which are read and kept, so its damage sets the
        // whole file aside and no old report stays.
        QTest::newRow("damage among the kept") << 1500 << "field " << 1490 << "1.0" << 0 << true;
        // Report 3 is among the dropped reports, which are not checked, so the store goes on as if
        // the log were sound.
        QTest::newRow("damage among the dropped") << 1500 << "field " << 3 << "1.0" << 31 << false;
        // In a 20-report log every report is kept and so read, so report 3's damage sets the file
        // aside.
        QTest::newRow("damage in a short log") << 20 << "field " << 3 << "1.0" << 0 << true;
    }
    void storingIntoALongLog() {
        QFETCH(int, stored);
        QFETCH(QString, damage);
        QFETCH(int, damagedReport);
        QFETCH(QString, newestVersion);
        QFETCH(int, kept);
        QFETCH(bool, setAside);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        // About 1.3 kB each: the log spans two of the 1 MB pieces.
        const QString lines = QStringLiteral("#%1 frame\n").repeated(100);
        QList<Report> old;
        QByteArray bytes = ExceptionLogFormat::Header.toByteArray() + '\n';
        for (int n = 0; n < stored; ++n) {
            Report r = samples::report(
                {.version = n + 1 == stored ? newestVersion : QStringLiteral("1.0")},
                QStringLiteral("błąd %1").arg(n), lines.arg(n));
            QByteArray one = ExceptionLogFormat::serializeReport(r);
            // replace changes every "field " in that one report to "pole ", which gives lines the
            // parser does not know.
            if (!damage.isEmpty() && n == damagedReport)
                one.replace(damage.toUtf8(), "pole ");
            bytes += one;
            old << r;
        }
        writeFile(path, bytes);
        bytes.clear();

        ExceptionLogFile log(path, QStringLiteral("x"), {.keep = 32});
        const Report added = numbered(-1);
        // The store must return the given path: neither damage nor a version change moves the log
        // to the fallback.
        QCOMPARE(log.store(added, QStringLiteral("1.0")), std::optional<QString>(path));
        // With kept 31 this takes the last 31 old reports; with kept 0 only the added one remains.
        // The file must equal the serialized list byte for byte.
        const QList<Report> expected = old.mid(old.size() - kept, kept) + QList<Report>{added};
        QCOMPARE(readAll(path), ExceptionLogFormat::serialize(expected));
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).size(),
                 setAside ? 1 : 0);
    }

    void versionChange_data() {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("running");
        QTest::addColumn<int>("reportsAfter");
        QTest::newRow("different version") << "1.0"
                                           << "1.0"
                                           << "2.0" << 1;
        QTest::newRow("same version") << "1.0"
                                      << "1.0"
                                      << "1.0" << 3;
        QTest::newRow("only the newest counts") << "0.1"
                                                << "1.0"
                                                << "1.0" << 3;
        // An empty recorded version counts as no change, so the old reports stay although the
        // running version differs.
        QTest::newRow("empty recorded version") << "1.0"
                                                << ""
                                                << "2.0" << 3;
        // An empty running version against a recorded one counts as a change, so only the new
        // report stays.
        QTest::newRow("running has none, recorded has one") << "1.0"
                                                            << "1.0"
                                                            << "" << 1;
    }
    void versionChange() {
        QFETCH(QString, older);
        QFETCH(QString, recorded);
        QFETCH(QString, running);
        QFETCH(int, reportsAfter);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        writeFile(path, ExceptionLogFormat::serialize({numbered(1, older), numbered(2, recorded)}));
        ExceptionLogFile log(path, QStringLiteral("x"), {});
        QVERIFY(log.store(numbered(3, running), running));
        const QList<Report> reports = log.reports();
        QCOMPARE(reports.size(), reportsAfter);
        QCOMPARE(reports.last().field(QStringLiteral("exception message")),
                 QStringLiteral("błąd 3"));
        // A version change is no damage: nothing is set aside.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).size(), 0);
    }

    void unwritableFolderFallsBack_data() {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("path below a regular file") << false;
        QTest::newRow("read-only folder") << true;
        // Root could write there; an installed program is never written beside.
        QTest::newRow("installed program under /usr") << false;
    }
    void unwritableFolderFallsBack() {
        QFETCH(bool, readOnlyFolder);
        QTemporaryDir dir;
        QString exeFolder;
        if (readOnlyFolder) {
            if (::geteuid() == 0)
                QSKIP("root writes into read-only folders; the other row covers the fallback");
            exeFolder = dir.filePath(QStringLiteral("ro"));
            QVERIFY(QDir().mkpath(exeFolder));
            QVERIFY(QFile::setPermissions(exeFolder, QFile::ReadOwner | QFile::ExeOwner));
        } else if (QByteArray(QTest::currentDataTag()).contains("/usr")) {
            exeFolder = QStringLiteral("/usr/bin");
        } else {
            writeFile(dir.filePath(QStringLiteral("plik")), "x");
            exeFolder = dir.filePath(QStringLiteral("plik/bin"));
        }
        const auto settings = ExceptionLogSettings::load();
        QVERIFY(settings);
        ExceptionLogFile log =
            exceptionLogFileFor(*settings, exeFolder + QStringLiteral("/rozpakuj"));
        const QString beside = exeFolder + QStringLiteral("/rozpakuj.elf");
        // Only a file that this store made beside the executable is removed below; a file already
        // standing there is left alone.
        const bool besideExisted = QFileInfo::exists(beside);
        const auto written = log.store(numbered(1), QStringLiteral("1.0"));
        if (!besideExisted && QFileInfo::exists(beside)) {
            QFile::remove(beside);
            QFAIL("written beside the executable");
        }
        // Only the folder this test made read-only is given its rights back; never a system one.
        if (readOnlyFolder)
            QFile::setPermissions(exeFolder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Permissions were restored before this check, so a failing QVERIFY, which returns at
        // once, cannot leave the temporary folder read-only.
        QVERIFY(written);
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                 QStringLiteral("/ExceptionLog/rozpakuj/rozpakuj.elf");
        QCOMPARE(*written, expected);
        QVERIFY(log.text().contains(QStringLiteral("błąd 1")));
        QVERIFY(QFile::remove(expected));
    }

    void noWritableFolderAtAllStoresNothing() {
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("plik")), "x");
        const QByteArray home = qgetenv("HOME");
        // The user's data folder lies below HOME in test mode; below a file it cannot be made.
        qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("plik/home"))));
        ExceptionLogFile log(dir.filePath(QStringLiteral("plik/bin/rozpakuj.elf")),
                             QStringLiteral("ExceptionLog/rozpakuj"), {});
        const auto written = log.store(numbered(1), QStringLiteral("1.0"));
        // Read while HOME still points below the file, so text() looks in the same places store()
        // did.
        const QString text = log.text();
        // Restored before the QVERIFYs, because they return at once on failure and would otherwise
        // leave HOME changed for later cases.
        qputenv("HOME", home);
        QVERIFY(!written);
        QVERIFY(text.isEmpty());
    }

    void damagedFileIsSetAside_data() {
        QTest::addColumn<QByteArray>("foreign");
        QTest::newRow("text of someone else") << QByteArray("To nie jest nasz dziennik.\r\n");
        QTest::newRow("our log cut short")
            << ExceptionLogFormat::serialize({numbered(1), numbered(2)}).chopped(5);
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x00\x00",
                                              8);
    }
    void damagedFileIsSetAside() {
        QFETCH(QByteArray, foreign);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        writeFile(path, foreign);
        ExceptionLogFile log(path, QStringLiteral("x"), {});
        // The log stays at its own path; the foreign bytes are moved aside, not lost.
        QCOMPARE(log.store(numbered(3), QStringLiteral("1.0")), std::optional<QString>(path));
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("rozpakuj.elf.damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The one set-aside file holds exactly the bytes that were there, and the log now holds
        // only the new report.
        QCOMPARE(readAll(dir.filePath(aside.first())), foreign);
        QCOMPARE(log.reports().size(), 1);
    }

    void textIsTheWholeFile() {
        QTemporaryDir dir;
        ExceptionLogFile log(dir.filePath(QStringLiteral("rozpakuj.elf")), QStringLiteral("x"), {});
        QVERIFY(log.text().isEmpty());
        QVERIFY(log.store(numbered(1), QStringLiteral("1.0")));
        QVERIFY(log.store(numbered(2), QStringLiteral("1.0")));
        QCOMPARE(log.text().toUtf8(), readAll(log.path()));
        QVERIFY(log.text().contains(QStringLiteral("błąd 1")));
        QVERIFY(log.text().contains(QStringLiteral("błąd 2")));
    }

    // A mail carries only the newest part of a log: the newest whole reports within the
    // bound, read from the file's end, exactly as the whole file's pieces give them.
    void newestTextWithinABound_data() {
        QTest::addColumn<int>("reports");
        QTest::addColumn<int>("reportBytes"); // about; the newest one's size
        QTest::addColumn<int>("newestBytes");
        QTest::addColumn<qint64>("bound");
        QTest::newRow("the whole log fits") << 3 << 1000 << 1000 << qint64(100000);
        QTest::newRow("the newest few") << 50 << 1000 << 1000 << qint64(10000);
        QTest::newRow("only the newest") << 50 << 1000 << 9000 << qint64(10000);
        QTest::newRow("the newest alone is larger") << 20 << 1000 << 50000 << qint64(10000);
        // The file is read backwards a mebibyte at a time.
        QTest::newRow("more than one read piece") << 1500 << 1000 << 1000 << qint64(1200000);
    }
    void newestTextWithinABound() {
        QFETCH(int, reports);
        QFETCH(int, reportBytes);
        QFETCH(int, newestBytes);
        QFETCH(qint64, bound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        QList<Report> log;
        for (int i = 0; i < reports; ++i) {
            const int bytes = i + 1 == reports ? newestBytes : reportBytes;
            Report r = numbered(i);
            // Lines of about 40 bytes with Polish letters, as a call stack has.
            r.sections.first().text = QStringLiteral("#%1 zażółć::gęślą() w pliku.cpp:42\n")
                                          .arg(i, 4, 10, QChar(u'0'))
                                          .repeated(bytes / 40);
            log.append(r);
        }
        writeFile(path, ExceptionLogFormat::serialize(log));
        const ExceptionLogFile file(path, QStringLiteral("x"), {});
        const QStringList whole = file.textByReport(); // the header line, then each report
        QCOMPARE(whole.size(), reports + 1);

        const ExceptionLogFile::Newest newest = file.newestText(bound);
        qint64 total = 0;
        qsizetype kept = 0;
        // Builds the expectation from the whole file's pieces: walk back from the newest report
        // and add whole reports while the sum stays within the bound. kept counts them and stops
        // before the header piece.
        while (kept < reports && total + whole[whole.size() - 1 - kept].toUtf8().size() <= bound)
            total += whole[whole.size() - 1 - kept++].toUtf8().size();
        // A file within the bound comes whole, header line included, with neither flag set.
        if (readAll(path).size() <= bound) {
            QCOMPARE(newest.pieces, whole);
            QVERIFY(!newest.olderLeftOut && !newest.newestCut);
        } else if (kept > 0) {
            QCOMPARE(newest.pieces, whole.mid(whole.size() - kept));
            QCOMPARE(newest.olderLeftOut, kept < reports);
            QVERIFY(!newest.newestCut);
        } else {
            QCOMPARE(newest.pieces.size(), 1);
            const QByteArray cut = newest.pieces.first().toUtf8();
            QVERIFY(cut.size() <= bound && cut.size() > bound - 100);
            QVERIFY(cut.endsWith('\n'));
            QVERIFY(whole.last().toUtf8().startsWith(cut));
            QVERIFY(newest.olderLeftOut && newest.newestCut);
        }
    }

    void newestTextOfAForeignFileIsItsEnd() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        QByteArray text;
        // Each line is "wiersz cudzego pliku " plus at most four digits and a line break, at most
        // 26 bytes, so a tail cut at a line start within 1000 bytes is longer than 974.
        for (int i = 0; i < 2000; ++i)
            text += "wiersz cudzego pliku " + QByteArray::number(i) + '\n';
        writeFile(path, text);
        const auto newest = ExceptionLogFile(path, QStringLiteral("x"), {}).newestText(1000);
        QCOMPARE(newest.pieces.size(), 1);
        const QByteArray tail = newest.pieces.first().toUtf8();
        QVERIFY(tail.size() <= 1000 && tail.size() > 950);
        QVERIFY(text.endsWith(tail));
        QVERIFY(text.contains('\n' + tail)); // from a line start
        QVERIFY(newest.olderLeftOut);
    }

    void settingsNameTheFileBesideTheExecutable() {
        const auto settings = ExceptionLogSettings::load();
        QVERIFY(settings);
        QTemporaryDir dir;
        ExceptionLogFile log =
            exceptionLogFileFor(*settings, dir.filePath(QStringLiteral("rozpakuj")));
        QCOMPARE(log.path(), dir.filePath(QStringLiteral("rozpakuj.elf")));
    }

    // Hostile and unlucky things in the log file's place or beside it. In every case no byte
    // outside our file changes (what stood in its place is set aside whole, never followed)
    // and no report is lost.
    void hostileCases_data() {
        QTest::addColumn<LogSetUp>("setUp");
        // The log's values for the shared rows. nowy.elf is never made, so the link points to
        // nothing, and the killed rewrite leaves a 200000-byte temporary that the store must
        // remove.
        tree::addSharedRows<LogSetUp>({.otherFile = QStringLiteral("inny.elf"),
                                       .missingFile = QStringLiteral("nowy.elf"),
                                       .earlierMode = 0604,
                                       .tempSuffix = QStringLiteral(".new-ZzZz9876"),
                                       .tempBytes = QByteArray(200000, 'x'),
                                       .userTextWithBoundaryLine = userTextWithBoundaryLine,
                                       .concurrentWriterDuringSend = concurrentWriterDuringSend});
        using tree::hostile::linkTo;
        QTest::newRow("link to a log of ours elsewhere")
            << LogSetUp(linkTo(QStringLiteral("../outside/inny.elf")));
        QTest::newRow("link to an empty file")
            << LogSetUp(linkTo(QStringLiteral("../outside/pusty")));
    }
    void hostileCases() {
        QFETCH(LogSetUp, setUp);
        QTemporaryDir root;
        LogScene scene(root.path());
        tree::prepare(scene);
        // Made before the set-up so that links and second names have a target; inny.elf holds
        // reports 90 and 91, which would show if the link were read.
        writeFile(scene.path(QStringLiteral("outside/inny.elf")),
                  ExceptionLogFormat::serialize({numbered(90), numbered(91)}));
        writeFile(scene.path(QStringLiteral("outside/pusty")), {});
        // Returns false when the row cannot run here or its set-up failed a check, and the case
        // then ends.
        if (!tree::setUpOrSkip(scene, setUp))
            return;

        // Nothing that stands in the file's place but is not it reaches the mail body.
        QVERIFY(!scene.log.text().contains(QStringLiteral("błąd 90")));
        const tree::Tree before = tree::snapshot(root.path());
        const auto written = scene.log.store(scene.report, QStringLiteral("1.0"));
        const tree::Tree after = tree::snapshot(root.path());
        QVERIFY(written);
        // Outside our file, the tree must match the earlier snapshot, with what stood in our place
        // renamed as set aside and the removed temporaries gone.
        QCOMPARE(tree::outsideOurFile(after, scene.name), tree::outsideAfterWrite(scene, before));

        // A folder on the lock's path means no lock can be made, so the store goes to the fallback
        // instead.
        if (scene.lockTaken) {
            // Kept in the user's data folder instead of being dropped; ours untouched.
            QCOMPARE(*written, scene.fallback);
            QCOMPARE(after[scene.name], before[scene.name]);
            QCOMPARE(scene.log.reports(), QList<Report>{scene.report});
            QVERIFY(QFile::remove(scene.fallback));
            return;
        }
        QCOMPARE(*written, scene.ours());
        QCOMPARE(after[scene.name].kind, QStringLiteral("file"));
        // The stored file must parse to exactly the scene's expected reports, for example 0 then 1
        // after an earlier write.
        QCOMPARE(ExceptionLogFormat::parse(after[scene.name].content), scene.expected);
        tree::checkOwnerKept(scene, after);
    }

    // The kept reports are copied byte for byte; what is new is added in the one format.
    void rewriteKeepsStoredBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        // Two empty lines between reports parse, and the rewrite writes one.
        const QByteArray old = ExceptionLogFormat::serialize({numbered(1), numbered(2)});
        writeFile(path, QByteArray(old).replace("\n\nreport", "\n\n\nreport"));
        ExceptionLogFile log(path, QStringLiteral("x"), {.keep = 3});
        // With keep 3 and two old reports, all three stay, and the file becomes the one serialized
        // text of 1, 2, 3.
        QVERIFY(log.store(numbered(3), QStringLiteral("1.0")));
        QCOMPARE(readAll(path),
                 ExceptionLogFormat::serialize({numbered(1), numbered(2), numbered(3)}));
        QVERIFY(log.store(numbered(4), QStringLiteral("1.0")));
        QCOMPARE(readAll(path),
                 ExceptionLogFormat::serialize({numbered(2), numbered(3), numbered(4)}));
        const QStringList pieces = log.textByReport();
        QCOMPARE(pieces.size(), 4);
        QCOMPARE(pieces.join(QString()).toUtf8(), readAll(path));
        QVERIFY(pieces.last().contains(QStringLiteral("błąd 4")));
    }

    void setAsideFilesKeepTheNewestThree() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rozpakuj.elf"));
        // Five older set-aside files whose names differ only in one digit, 1 to 5, so they sort in
        // that order by name.
        for (int i = 1; i <= 5; ++i)
            writeFile(path + QStringLiteral(".damaged-20200101-00000%1-000").arg(i), "stary");
        QVERIFY(
            QDir(dir.path()).mkpath(QStringLiteral("rozpakuj.elf.damaged-20190101-000000-000")));
        writeFile(path, "obcy tekst\n");
        ExceptionLogFile log(path, QStringLiteral("x"), {});
        QVERIFY(log.store(numbered(1), QStringLiteral("1.0")));
        const QStringList files =
            QDir(dir.path())
                .entryList({QStringLiteral("rozpakuj.elf.damaged-*")}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 3);
        // The files that remain are those ending in 4 and 5 and the new one, which sorts last and
        // holds the foreign text.
        QCOMPARE(files.first(), QStringLiteral("rozpakuj.elf.damaged-20200101-000004-000"));
        QCOMPARE(readAll(dir.filePath(files.last())), QByteArray("obcy tekst\n"));
        // A folder set aside is someone's: never removed.
        QVERIFY(QFileInfo(path + QStringLiteral(".damaged-20190101-000000-000")).isDir());
    }
};

QTEST_GUILESS_MAIN(TestExceptionLogFile)
#include "tst_exceptionlogfile.moc"
