#include "ReportSamples.h"
#include "exceptionlog/ExceptionLog.h"
#include "settings/ExceptionLogSettings.h"
#include "storage/ExceptionLogFile.h"
#include "storage/ExceptionLogFormat.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace rozpakuj::errorreport;
namespace samples = rozpakuj::errorreport::samples;

namespace {

Report numbered(int n, const QString& version = QStringLiteral("1.0")) {
    return samples::report({.version = version}, QStringLiteral("błąd %1").arg(n));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestExceptionLogFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void formatRoundTrips_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("section");
        QTest::newRow("plain Polish")
            << QStringLiteral("zażółć gęślą jaźń") << QStringLiteral("#0 main");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc\r") << QStringLiteral("x\r\ny\n");
        QTest::newRow("escapes themselves")
            << QStringLiteral("C:\\temp\\n\\x41") << QStringLiteral("\\\\");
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
        r.fields.append({QStringLiteral("name\twith: odd\nparts"), value});
        r.sections.append({QStringLiteral("sekcja\t1"), section});
        r.sections.append({QStringLiteral("druga"), value});
        const QList<Report> reports{r, samples::report(), r};
        const QByteArray text = ExceptionLogFormat::serialize(reports);
        QVERIFY(text.startsWith(ExceptionLogFormat::Header.toByteArray() + '\n'));
        const auto parsed = ExceptionLogFormat::parse(text);
        QVERIFY(parsed);
        QCOMPARE(*parsed, reports);
        QCOMPARE(ExceptionLogFormat::serialize(*parsed), text);
    }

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
        QTest::newRow("hex escape of a printable") << QByteArray(good).replace("stacja", "\\x41");
        QTest::newRow("field without tab")
            << QByteArray(good).replace("field computer name\t", "field computer name ");
        QTest::newRow("stray line") << QByteArray(good).replace("\nend\n", "\nhello\nend\n");
        QTest::newRow("section line outside a section")
            << QByteArray(good).replace("field computer name", "| x\nfield computer name");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\n", 4);
    }
    void foreignOrDamagedTextIsRefused() {
        QFETCH(QByteArray, text);
        QVERIFY(!ExceptionLogFormat::parse(text));
    }

    void emptyFileIsAnEmptyLog() {
        const auto parsed = ExceptionLogFormat::parse(QByteArray());
        QVERIFY(parsed);
        QVERIFY(parsed->isEmpty());
    }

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
        QTest::newRow("empty recorded version") << "1.0"
                                                << ""
                                                << "2.0" << 3;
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
        const bool besideExisted = QFileInfo::exists(beside);
        const auto written = log.store(numbered(1), QStringLiteral("1.0"));
        if (!besideExisted && QFileInfo::exists(beside)) {
            QFile::remove(beside);
            QFAIL("written beside the executable");
        }
        QFile::setPermissions(exeFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        const QString text = log.text();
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
        QCOMPARE(log.store(numbered(3), QStringLiteral("1.0")), std::optional<QString>(path));
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("rozpakuj.elf.damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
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

    void settingsNameTheFileBesideTheExecutable() {
        const auto settings = ExceptionLogSettings::load();
        QVERIFY(settings);
        QTemporaryDir dir;
        ExceptionLogFile log =
            exceptionLogFileFor(*settings, dir.filePath(QStringLiteral("rozpakuj")));
        QCOMPARE(log.path(), dir.filePath(QStringLiteral("rozpakuj.elf")));
    }
};

QTEST_GUILESS_MAIN(TestExceptionLogFile)
#include "tst_exceptionlogfile.moc"
