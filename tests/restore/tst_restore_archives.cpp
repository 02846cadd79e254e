// Archives as users receive them, through the restore command and a real
// engine (the server, or the engine child when built with
// ROZPAKUJ_ARCHIVES_EMBEDDED): packed ones restore as the plain one does;
// those the engine cannot restore are refused with a plain box before
// anything exists at the target.
#include "EFIBError.h"
#include "FirebirdFixture.h"
#include "PackedFiles.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "TRestoreService.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rozpakuj;
using namespace rozpakuj::test::PackedFiles;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::RecordingWindow;

namespace {

const QString Completed = QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]");
const QString Failed = QStringLiteral("message [Wystąpił błąd podczas próby archiwizacji]");

} // namespace

class TestRestoreArchives : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    QString plainSummary_;
    int next_ = 0;

    QString freshTarget() { return fixture_->path(QStringLiteral("archives-%1.fdb").arg(++next_)); }

    // Rows, and a checksum of every column of table T, in `database`.
    std::optional<QString> summary(const QString& database) const {
        const QString script =
            QStringLiteral("connect '%1';\nselect count(*), sum(id), sum(hash(name)) from t;\n")
                .arg(database);
        return fixture_->runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")},
                                 script.toUtf8());
    }

    // The service the program uses on this suite's route.
    std::unique_ptr<TRestoreService> streamingService() const { return fixture_->service(); }

private Q_SLOTS:
    void initTestCase() {
#ifdef ROZPAKUJ_ARCHIVES_EMBEDDED
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Embedded);
#else
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
#endif
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        const QString target = freshTarget();
        RecordingWindow window;
        window.archive = fixture_->archive();
        window.target = target;
        RestoreCommand::run(window, *streamingService());
        QVERIFY2(window.calls.join(u'\n').contains(Completed),
                 qPrintable(window.calls.join(u'\n')));
        QCOMPARE(window.endings, QStringList{QStringLiteral("Zakończono rozpakowywanie")});
        const std::optional<QString> plain = summary(target);
        QVERIFY(plain && plain->contains(QString::number(FirebirdFixture::SourceRows)));
        plainSummary_ = *plain;
    }

    void packedArchiveRestores_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"gzip", "bzip2", "xz", "zstd", "zip", "7z"})
            QTest::newRow(how) << how;
    }

    // Named with no extension that would tell the packing.
    void packedArchiveRestores() {
        QFETCH(QString, how);
        const QString packed = fixture_->path(QStringLiteral("spakowana-%1").arg(how));
        QVERIFY(pack(how, {fixture_->archive()}, packed));
        const QString target = freshTarget();
        const auto service = streamingService();
        RecordingWindow window;
        window.archive = packed;
        window.target = target;
        RestoreCommand::run(window, *service);
        QVERIFY2(window.calls.join(u'\n').contains(Completed),
                 qPrintable(window.calls.join(u'\n')));
        QCOMPARE(summary(target), std::optional<QString>(plainSummary_));
        // The figure counts packed bytes: all of the file, not of what it unpacks to.
        QCOMPARE(service->progress(), std::optional<double>(1.0));
    }

    // Damage past the first bytes is found while the restore runs: a failure
    // naming the archive, never "done". Here only gzip's check value at the
    // end is wrong: every byte has reached the engine when it is found.
    void damagedPackedArchiveFails() {
        const QString packed = fixture_->path(QStringLiteral("uszkodzona-gzip"));
        QVERIFY(pack(QStringLiteral("gzip"), {fixture_->archive()}, packed));
        QByteArray bytes = contentOf(packed);
        bytes[bytes.size() - 8] = char(bytes.at(bytes.size() - 8) ^ 0x01);
        QVERIFY(write(packed, bytes));
        const QString target = freshTarget();
        RecordingWindow window;
        window.archive = packed;
        window.target = target;
        try {
            RestoreCommand::run(window, *streamingService());
            QFAIL(qPrintable(window.calls.join(u'\n')));
        } catch (const EFIBError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("„%1”").arg(packed)),
                     qPrintable(error.message()));
            // The window hears the failure's own words, not only that it failed.
            QCOMPARE(window.endings, QStringList{error.message()});
        }
        QVERIFY(window.calls.contains(Failed));
        QVERIFY(!window.calls.join(u'\n').contains(Completed));
    }

    // The box's text in `said` (%P: the archive's path).
    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("said");
        const QString notOpened = QStringLiteral("Nie można otworzyć pliku archiwum na tym "
                                                 "komputerze: „%P” (%1)");
        QTest::newRow("missing") << "missing" << notOpened.arg("plik nie istnieje");
        QTest::newRow("empty file") << "empty"
                                    << "Plik „%P” jest pusty, więc nie ma w nim kopii bazy. "
                                       "Wskaż plik archiwum z kopią bazy danych (zwykle z "
                                       "rozszerzeniem .fbk).";
        QTest::newRow("random bytes") << "random"
                                      << "Plik „%P” nie jest archiwum kopii bazy danych Firebird.";
        QTest::newRow("named pipe") << "pipe" << notOpened.arg("to nie jest zwykły plik");
        QTest::newRow("folder") << "folder" << notOpened.arg("to jest folder, a nie plik");
        QTest::newRow("/dev/zero") << "/dev/zero" << notOpened.arg("to nie jest zwykły plik");
        QTest::newRow("database file") << "database"
                                       << "Plik „%P” to plik bazy danych Firebird, a nie "
                                          "archiwum z jej kopią";
        QTest::newRow("format 11") << "format 11"
                                   << "Archiwum „%P” zapisał Firebird 4.0 lub 5.0, a rozpakowuje "
                                      "je tu Firebird 3.0, który nie odczyta archiwum nowszej "
                                      "wersji. Rozpakuj je w Firebird 4.0 lub nowszym.";
        QTest::newRow("format 12") << "format 12"
                                   << "Archiwum „%P” zapisał Firebird 6.0, a rozpakowuje je tu "
                                      "Firebird 3.0";
        QTest::newRow("first volume of two") << "volume"
                                             << "Plik „%P” to wolumin 1 z 2 archiwum podzielonego "
                                                "na części.";
        QTest::newRow("zip of two files")
            << "zip of two"
            << "Plik „%P” (zip) zawiera kilka plików: „source.fbk”, „druga.fbk”.";
    }

    void refusedBeforeAnythingIsSent() {
        QFETCH(QString, made);
        QFETCH(QString, said);
        QString archive = fixture_->path(QStringLiteral("odmowa-%1.fbk").arg(++next_));
        if (made == QLatin1String("empty")) {
            QVERIFY(write(archive, {}));
        } else if (made == QLatin1String("random")) {
            QRandomGenerator generator(1214);
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(generator.bounded(256));
            QVERIFY(write(archive, bytes));
        } else if (made == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        } else if (made == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(archive));
        } else if (made == QLatin1String("/dev/zero")) {
            archive = made;
        } else if (made == QLatin1String("database")) {
            archive = fixture_->path(QStringLiteral("source.fdb"));
        } else if (made.startsWith(QLatin1String("format "))) {
            // The format is the 4 bytes after 00 02 04, little-endian.
            QByteArray bytes = contentOf(fixture_->archive());
            QCOMPARE(bytes.left(4), QByteArray("\x00\x02\x04\x0a", 4));
            bytes[3] = char(made.section(u' ', 1).toInt());
            QVERIFY(write(archive, bytes));
        } else if (made == QLatin1String("volume")) {
            // gbak writes as the server's user into the fixtures' open folder.
            const QString second = fixture_->path(QStringLiteral("wolumin-2-%1.fbk").arg(next_));
            const qint64 half = QFileInfo(fixture_->archive()).size() / 2;
            QVERIFY(fixture_->runTool(QStringLiteral("gbak"),
                                      {QStringLiteral("-b"), fixture_->path("source.fdb"), archive,
                                       QString::number(half), second}));
            QVERIFY(QFileInfo(second).size() > 0);
        } else if (made == QLatin1String("zip of two")) {
            const QString second = fixture_->path(QStringLiteral("druga.fbk"));
            QFile::remove(second);
            QVERIFY(QFile::copy(fixture_->archive(), second));
            QVERIFY(pack(QStringLiteral("zip"), {fixture_->archive(), second}, archive));
        }
        said.replace(QLatin1String("%P"), archive);
        const QString target = freshTarget();
        const QStringList before =
            QDir(fixture_->path({})).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const auto service = streamingService();
        RecordingWindow window;
        window.archive = archive;
        window.target = target;

        RestoreCommand::run(window, *service);

        // The window's own box, not an error report, and nothing else.
        QCOMPARE(window.calls.size(), 3);
        QCOMPARE(window.calls.at(0), QStringLiteral("button off"));
        QVERIFY2(window.calls.at(1).startsWith(QStringLiteral("box [Operacja niedostępna] [")) &&
                     window.calls.at(1).contains(said),
                 qPrintable(window.calls.at(1)));
        QCOMPARE(window.calls.at(2), QStringLiteral("button on"));
        // A refusal is no restore that ended.
        QVERIFY(window.endings.isEmpty());
        QVERIFY(!service->requestSent());
        QVERIFY(!QFileInfo::exists(target));
        // Nor anywhere else the server might have put it.
        QCOMPARE(QDir(fixture_->path({})).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 before);
    }
};

QTEST_GUILESS_MAIN(TestRestoreArchives)
#include "tst_restore_archives.moc"
