// The service client against the real server on loopback.
#include "EFIBClientError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "FirebirdFixture.h"
#include "RestoreCheck.h"
#include "TRestoreService.h"

#include <QtTest>

#include <iberror.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::SmallFilesystem;

// Runs TRestoreService against a Firebird server reached over loopback. Each case restores into
// its own target file, so cases never overwrite each other's databases.
class TestRestoreService : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and shared by every case. Archives, target paths and row counts
    // all come from it.
    std::unique_ptr<FirebirdFixture> fixture_;
    // Shared client for cases that do not count attachments. Cases that check attachCount() build
    // their own TRestoreService, so restores made by earlier cases do not change the count.
    std::unique_ptr<TRestoreService> service_;
    // Incremented before use, so the first default target is "restored-1.fdb" and the next is
    // "restored-2.fdb". polishNames bumps the same counter, so no two targets in one run share a
    // number.
    int next_ = 0;

    // The stem only changes the name's prefix. For example, freshTarget("partial") with next_ at 4
    // gives fixture_->path("partial-5.fdb").
    QString freshTarget(const QString& stem = QStringLiteral("restored")) {
        return fixture_->path(QStringLiteral("%1-%2.fdb").arg(stem).arg(++next_));
    }

    // Each field is set as a one-element list. setActive(true) attaches before serviceStart() runs
    // the restore. ensureOnline follows because a partial restore can finish with no error from
    // the server, and only that check reveals it.
    void restore(TRestoreService& service, const QString& archive, const QString& target) {
        service.backupFile() = QStringList{archive};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        service.serviceStart();
        RestoreCheck::ensureOnline(service, target);
    }

private Q_SLOTS:
    void initTestCase() {
        // service_ is built only after the fixture passes ROZPAKUJ_REQUIRE_FIXTURE. Its params
        // come from FirebirdFixture::params(), like those of every other client in this file.
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        service_ = std::make_unique<TRestoreService>();
        service_->setParams(FirebirdFixture::params());
    }

    void restoredRowsMatchTheSource() {
        const QString target = freshTarget();
        restore(*service_, fixture_->archive(), target);
        // Wrapping SourceRows in an optional makes a missing or unopenable target, where countRows
        // gives nullopt, fail the comparison too.
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        // The attachment stays open after a successful restore, which lets later cases reuse
        // service_ without attaching again.
        QVERIFY(service_->active());
        // Written by the server, not by an engine inside this process.
        QVERIFY(QFileInfo(target).ownerId() != uint(::getuid()));
    }

    // Part of the rows restored, the rest reported only in output lines.
    void damagedArchiveIsNeverDone() {
        // The damaged archive must end in EFIBRestoreIncompleteError. If restore returns normally,
        // QFAIL reports the row count, or -1 when the target cannot be counted.
        const QString target = freshTarget();
        try {
            restore(*service_, fixture_->damagedArchive(), target);
            QFAIL(qPrintable(QStringLiteral("reported as done; rows: %1")
                                 .arg(fixture_->countRows(target).value_or(-1))));
        } catch (const EFIBRestoreIncompleteError& error) {
            // The error carries the server's output lines. Its message must name the target and
            // quote the first of those lines.
            QVERIFY2(!error.serviceOutput().isEmpty(), qPrintable(error.message()));
            QVERIFY(error.message().contains(target));
            QVERIFY(error.message().contains(error.serviceOutput().constFirst()));
        }
        // value_or(0) lets a target that cannot be opened pass as well. All that matters is that
        // fewer rows than the source arrived.
        QVERIFY(fixture_->countRows(target).value_or(0) < FirebirdFixture::SourceRows);
    }

    // The second restore runs on the attachment opened by the first setActive(true), so only one
    // attach is ever made.
    void secondRestoreReusesTheAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        restore(service, fixture_->archive(), freshTarget());
        restore(service, fixture_->archive(), freshTarget());
        QCOMPARE(service.attachCount(), 1);
    }

    // A failed serviceStart must leave the client inactive. The next restore then attaches anew,
    // which makes the count 2.
    void failureStatusDropsTheAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        const QString target = freshTarget();
        restore(service, fixture_->archive(), target);
        // The target exists now: the server refuses to create it again.
        service.backupFile() = QStringList{fixture_->archive()};
        service.databaseName() = QStringList{target};
        QVERIFY_THROWS_EXCEPTION(EFIBInterBaseError, service.serviceStart());
        // The attachment is dropped on a failure status, not kept for reuse.
        QVERIFY(!service.active());
        restore(service, fixture_->archive(), freshTarget());
        QCOMPARE(service.attachCount(), 2);
    }

    // Covers both ways a password reaches the client: the ISC_PASSWORD variable and an explicit
    // password= parameter.
    void wrongPassword_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("ISC_PASSWORD") << true;
        QTest::newRow("Params") << false;
    }

    void wrongPassword() {
        QFETCH(bool, fromEnvironment);
        const QByteArray wrong = "zle-haslo-1234";
        TRestoreService service;
        if (fromEnvironment) {
            // The variable exists only around setParams and is gone before setActive. The wrong
            // password must therefore be taken up during that call. Unsetting it also keeps it out
            // of later cases.
            qputenv("ISC_PASSWORD", wrong);
            service.setParams(FirebirdFixture::params());
            qunsetenv("ISC_PASSWORD");
        } else {
            service.setParams({"user_name=SYSDBA", "password=" + QString::fromLatin1(wrong)});
        }
        try {
            service.setActive(true);
            QFAIL("attached with a wrong password");
        } catch (const EFIBInterBaseError& error) {
            QVERIFY2(error.message().contains(QLatin1String("password")),
                     qPrintable(error.message()));
            // Besides naming the password problem, the message must end with ".\r\n", must not
            // echo the wrong password, and must carry a nonzero SQL code.
            QVERIFY(error.message().endsWith(QLatin1String(".\r\n")));
            QVERIFY(!error.message().contains(QString::fromLatin1(wrong)));
            QVERIFY(error.sqlCode() != 0);
        }
        QVERIFY(!service.active());
    }

    // The "localhost:" prefix on the archive makes the server open its own file by path instead of
    // receiving a stream.
    void truncatedArchiveIsCaught() {
        const QString target = freshTarget(QStringLiteral("partial"));
        // By path, the server's own file.
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
        service.backupFile() =
            QStringList{QStringLiteral("localhost:") + fixture_->truncatedArchive()};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        // The server reports nothing wrong here; only the check below sees it.
        service.serviceStart();
        try {
            RestoreCheck::ensureOnline(service, target);
            QFAIL("a partial restore passed the check");
        } catch (const EFIBRestoreIncompleteError& error) {
            // On the remote route the error's database carries the "localhost:" prefix, while the
            // message still contains the plain target path.
            QCOMPARE(error.database(), QStringLiteral("localhost:") + target);
            QVERIFY(error.message().contains(target));
            QVERIFY2(error.message().contains(QLatin1String("maintenance")),
                     qPrintable(error.message()));
        }
        // The partial database is left on disk; the check reports it but does not remove it.
        QVERIFY(QFileInfo::exists(target));
    }

    // ensureOnline on a path that was never restored raises the same incomplete error as a partial
    // restore.
    void missingDatabaseIsCaught() {
        const QString target = freshTarget(QStringLiteral("never"));
        QVERIFY_THROWS_EXCEPTION(EFIBRestoreIncompleteError,
                                 RestoreCheck::ensureOnline(*service_, target));
    }

    // Pairs a way of placing the archive with one of three outcomes: "restored", "incomplete" (a
    // partial database exists) or "refused" (nothing sent).
    void streamedArchives_data() {
        QTest::addColumn<QString>("archive"); // how the archive is put in place
        QTest::addColumn<QString>("outcome");
        QTest::newRow("folder only its owner can read") << "private"
                                                        << "restored";
        QTest::newRow("relative path") << "relative"
                                       << "restored";
        QTest::newRow("ends early") << "truncated"
                                    << "incomplete";
        QTest::newRow("missing") << "missing"
                                 << "refused";
        QTest::newRow("unreadable") << "unreadable"
                                    << "refused";
        QTest::newRow("a folder in its place") << "folder"
                                               << "refused";
        QTest::newRow("a pipe in its place") << "pipe"
                                             << "refused";
    }

    // The program reads the archive and streams it through the service, so
    // the server restores what its own user could never open.
    void streamedArchives() {
        QFETCH(QString, archive);
        QFETCH(QString, outcome);
        // The folder is set to owner-only access (0700), so only streaming, not the server opening
        // by path, can reach the archive.
        QTemporaryDir own;
        QVERIFY(own.isValid());
        QVERIFY(QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        // The name holds a space and Polish letters, so streaming is exercised with non-ASCII
        // local paths.
        const QString local = own.filePath(QStringLiteral("kopia ąę.fbk"));
        QString typed = local;
        const QString previousFolder = QDir::currentPath();
        // Restores the working folder on every exit, including an early return from a failed
        // QVERIFY or QSKIP after the "relative" case changed it.
        const auto backToFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });
        // Only these three cases start from a whole copy. "truncated" copies the short archive
        // below, and "missing" leaves the name unused.
        if (archive == QLatin1String("private") || archive == QLatin1String("relative") ||
            archive == QLatin1String("unreadable"))
            QVERIFY(QFile::copy(fixture_->archive(), local));
        if (archive == QLatin1String("relative")) {
            QVERIFY(QDir::setCurrent(own.path()));
            // Only the bare file name is passed, so it is resolved against the working folder set
            // just above.
            typed = QFileInfo(local).fileName();
        } else if (archive == QLatin1String("truncated")) {
            QVERIFY(QFile::copy(fixture_->truncatedArchive(), local));
        } else if (archive == QLatin1String("unreadable")) {
            // Clearing permissions does not stop root, so the refusal could not happen.
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(QFile::setPermissions(local, {}));
        } else if (archive == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(local));
        } else if (archive == QLatin1String("pipe")) {
            // A FIFO sits where the archive should be. It must be refused, and the test must not
            // block reading it.
            QCOMPARE(::mkfifo(QFile::encodeName(local).constData(), 0600), 0);
        }

        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        const QString target = freshTarget(QStringLiteral("streamed"));
        try {
            // Each outcome is checked in its own branch. An exception type not caught here ends
            // the case as a failure.
            restore(service, typed, target);
            QCOMPARE(outcome, QStringLiteral("restored"));
            QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
            // A fully streamed restore must leave progress at exactly 1.0.
            QCOMPARE(service.progress(), std::optional<double>(1.0));
        } catch (const EFIBRestoreIncompleteError& error) {
            QVERIFY2(outcome == QLatin1String("incomplete"), qPrintable(error.message()));
            // Names the archive on this machine and the partial database.
            QVERIFY2(error.message().contains(local), qPrintable(error.message()));
            QCOMPARE(error.database(), target);
            QVERIFY(QFileInfo::exists(target));
        } catch (const ERestoreRefused& refusal) {
            QVERIFY2(outcome == QLatin1String("refused"), qPrintable(refusal.message()));
            // The refusal begins with a fixed Polish sentence quoting the local path. The target's
            // absence below shows the refusal came before anything reached the server.
            QVERIFY2(refusal.message().startsWith(
                         QStringLiteral("Nie można otworzyć pliku archiwum na tym komputerze: „%1”")
                             .arg(local)),
                     qPrintable(refusal.message()));
            // Nothing was sent.
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    // A streamed target the server cannot create: the failure names the
    // database and says what the server said, and never blames the archive,
    // which is whole.
    void streamedTargetTheServerCannotCreate_data() {
        // "missing" creates nothing, "closed" is a folder the server's user may enter but not
        // write, and "read-only" is a small read-only filesystem.
        QTest::addColumn<QString>("place");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("folder the server may not write") << "closed";
        QTest::newRow("read-only filesystem") << "read-only";
    }

    void streamedTargetTheServerCannotCreate() {
        QFETCH(QString, place);
        const QString folder = fixture_->path(QStringLiteral("cel-%1").arg(place));
        // Held in an optional so the filesystem is only set up for the "read-only" row and is torn
        // down when the case ends.
        std::optional<SmallFilesystem> readOnly;
        if (place == QLatin1String("closed")) {
            QVERIFY(QDir().mkpath(folder));
            // Owner rwx, others only r-x and no group bits. The server runs as another user
            // (restoredRowsMatchTheSource checks the owner), so it cannot create files here.
            QVERIFY(QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther));
        } else if (place == QLatin1String("read-only")) {
            readOnly.emplace(folder, 64, SmallFilesystem::Access::ReadOnly);
            // When the filesystem cannot be set up, the case is skipped with the reason the
            // fixture gives.
            if (readOnly->unavailable())
                QSKIP(qPrintable(*readOnly->unavailable()));
        }
        QTemporaryDir own;
        const QString archive = own.filePath(QStringLiteral("cała-kopia.fbk"));
        QVERIFY(QFile::copy(fixture_->archive(), archive));
        const QString target = folder + QStringLiteral("/baza.fdb");
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        try {
            restore(service, archive, target);
            QFAIL("restored where the server cannot write");
        } catch (const EFIBError& error) {
            QVERIFY2(error.message().contains(target), qPrintable(error.message()));
            QVERIFY2(!error.message().contains(archive), qPrintable(error.message()));
            QVERIFY2(!error.message().contains(QStringLiteral("plik archiwum")),
                     qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(target));
    }

    void pathRouteCannotReadAPrivateFolder() {
        // What the stream is for: the server's own user cannot open the file.
        QTemporaryDir own;
        // The same owner-only folder as the "private" row of streamedArchives, but reached by
        // path, to show why streaming is needed.
        QVERIFY(QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        const QString local = own.filePath(QStringLiteral("kopia.fbk"));
        QVERIFY(QFile::copy(fixture_->archive(), local));
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
        const QString target = freshTarget(QStringLiteral("by-path"));
        bool failed = false;
        try {
            // The "localhost:" prefix forces the server to open the file itself. Its user cannot
            // enter the folder, so some EFIBError must follow.
            restore(service, QStringLiteral("localhost:") + local, target);
        } catch (const EFIBError&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // An archive typed as "host:/path": the server the restore goes to opens
    // its own file by path; this machine's file is streamed; another host's
    // is refused before anything is sent.
    void archiveInTheServerForm_data() {
        // With an empty server the case skips setProtocol and setServerName, leaving the client on
        // its default route.
        QTest::addColumn<QString>("server");  // empty: plain "service_mgr"
        QTest::addColumn<QString>("archive"); // %1: a file the server can read
        QTest::addColumn<bool>("restored");
        QTest::newRow("the server's own file") << "localhost"
                                               << "localhost:%1" << true;
        QTest::newRow("the server's own file, named otherwise") << "localhost"
                                                                << "127.0.0.1:%1" << true;
        QTest::newRow("this machine's file, plain service manager") << ""
                                                                    << "localhost:%1" << true;
        // A host other than the server the restore goes to must be refused before sending.
        QTest::newRow("another host's file") << "localhost"
                                             << "db.example.org:%1" << false;
    }

    void archiveInTheServerForm() {
        QFETCH(QString, server);
        QFETCH(QString, archive);
        QFETCH(bool, restored);
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        if (!server.isEmpty()) {
            service.setProtocol(TRestoreService::Protocol::Remote);
            service.setServerName(server);
        }
        const QString target = freshTarget(QStringLiteral("server-form"));
        try {
            restore(service, archive.arg(fixture_->archive()), target);
            QVERIFY(restored);
            QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        } catch (const ERestoreRefused& refusal) {
            QVERIFY2(!restored, qPrintable(refusal.message()));
            // The refusal must quote the archive exactly as typed, host prefix included.
            QVERIFY2(refusal.message().contains(archive.arg(fixture_->archive())),
                     qPrintable(refusal.message()));
            QVERIFY(!QFileInfo::exists(target));
        }
    }

    void streamedAndPathRestoresAlternateOnOneAttachment() {
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.setProtocol(TRestoreService::Protocol::Remote);
        service.setServerName(QStringLiteral("localhost"));
        // Three restores alternate streamed (no prefix) and by path ("localhost:" prefix). Each
        // must be complete, and all must share one attachment.
        for (const bool streamed : {true, false, true}) {
            const QString target = freshTarget(QStringLiteral("alternate"));
            restore(service,
                    (streamed ? QString() : QStringLiteral("localhost:")) + fixture_->archive(),
                    target);
            QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        }
        QCOMPARE(service.attachCount(), 1);
    }

    void streamedRefusalOfAnExistingDatabase() {
        const QString target = freshTarget(QStringLiteral("exists"));
        // service_ first creates the target, so the second, streamed restore finds it already
        // present.
        restore(*service_, fixture_->archive(), target);
        TRestoreService service;
        service.setParams(FirebirdFixture::params());
        service.backupFile() = QStringList{fixture_->archive()};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        try {
            service.serviceStart();
            QFAIL("the server created over an existing database");
        } catch (const EFIBInterBaseError& error) {
            // The refusal must carry the isc_gbak_db_exists status code.
            QVERIFY2(error.hasStatusCode(isc_gbak_db_exists), qPrintable(error.message()));
        }
        // The existing database is left intact with all its rows.
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }

    void polishNames() {
        // Run also under LANG=C, where the client would otherwise convert the
        // names from ASCII and refuse them.
        const QString archive = fixture_->path(QStringLiteral("źródło żółć.fbk"));
        // The archive copy and the target both carry Polish letters in their names.
        QVERIFY(QFile::copy(fixture_->archive(), archive));
        // Read access for others is added to the copy; the return value is not checked.
        QFile::setPermissions(archive, QFile::permissions(archive) | QFileDevice::ReadOther);
        // Bumps next_ directly, keeping this target's number distinct from those freshTarget hands
        // out.
        const QString target = fixture_->path(QStringLiteral("gęślą jaźń %1.fdb").arg(++next_));
        restore(*service_, archive, target);
        QVERIFY(QFileInfo::exists(target));
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }
};

// Runs the cases without a GUI application object.
QTEST_GUILESS_MAIN(TestRestoreService)
#include "tst_restore_service.moc"
