// Stopping a restore while it runs, against the real server, or the real
// engine child when built with ROZPAKUJ_STOP_EMBEDDED (the client reads one
// configuration per process): what a stop ends, what it removes, and what it
// never touches. The archive is fed slowly (a pause before each block) so
// that the small fixture restores for long enough to be stopped half-way.
#include "AttachBlock.h"
#include "ClientLibrary.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "ERestoreRefused.h"
#include "ERestoreStopped.h"
#include "FirebirdFixture.h"
#include "RecordingWindow.h"
#include "RestoreCommand.h"
#include "RunningRestore.h"
#include "ServerDatabase.h"
#include "SilentListener.h"
#include "TRestoreService.h"
#include "core/Exception.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::RecordingWindow;
using rozpakuj::test::SilentListener;

namespace {

enum class Route { EngineChild, Server };
#ifdef ROZPAKUJ_STOP_EMBEDDED
constexpr Route Tested = Route::EngineChild;
#else
constexpr Route Tested = Route::Server;
#endif
enum class Before { Absent, Database };

// What is at a path, as the server sees it, asked on a client of its own.
ServerDatabase::Presence onServer(const QString& path) {
    ClientLibrary library;
    return ServerDatabase(library, QStringLiteral("localhost"), path,
                          AttachBlock::buildForDatabase(FirebirdFixture::params()))
        .presence();
}

// The size only: asking the server whether a database is there attaches to
// it, which moves its time stamp as any attachment does.
qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

class TestRestoreStop : public QObject {
    Q_OBJECT
    std::unique_ptr<FirebirdFixture> fixture_;
    int runs_ = 0;

    FirebirdFixture& fixture(Route) { return *fixture_; }
    std::unique_ptr<TRestoreService> service(Route route) {
        std::unique_ptr<TRestoreService> made = fixture(route).service();
        if (route == Route::Server) {
            made->setProtocol(TRestoreService::Protocol::Remote);
            made->setServerName(QStringLiteral("localhost"));
        }
        return made;
    }

private Q_SLOTS:
    void initTestCase() {
        fixture_ = std::make_unique<FirebirdFixture>(Tested == Route::Server
                                                         ? FirebirdFixture::Route::Server
                                                         : FirebirdFixture::Route::Embedded);
    }

    // A stop half-way through the archive ends the restore at once, leaves no
    // engine child, and the database the restore began is gone (the server's
    // dropped through it); a database that was there before is untouched.
    void stopEndsTheRestore_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<Before>("before");
        if (Tested == Route::EngineChild) {
            QTest::newRow("engine child") << Route::EngineChild << Before::Absent;
            return;
        }
        QTest::newRow("streamed to the server") << Route::Server << Before::Absent;
        QTest::newRow("the server's database there before") << Route::Server << Before::Database;
    }
    void stopEndsTheRestore() {
        QFETCH(Route, route);
        QFETCH(Before, before);
        ROZPAKUJ_REQUIRE_FIXTURE(fixture(route));
        const QString target = fixture(route).path(QStringLiteral("stop-%1.fdb").arg(++runs_));
        if (before == Before::Database) {
            // A database of someone's, restored there before the press.
            std::unique_ptr<TRestoreService> first = service(route);
            first->databaseName() = QStringList{target};
            first->backupFile() = QStringList{fixture(route).archive()};
            first->serviceStart();
        }
        const qint64 sizeBefore = sizeOf(target);

        std::unique_ptr<TRestoreService> restoring = service(route);
        restoring->databaseName() = QStringList{target};
        restoring->backupFile() = QStringList{fixture(route).archive()};
        std::atomic<int> blocks{0};
        restoring->setArchiveReadHook([&blocks] {
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        });
        std::exception_ptr ended;
        std::atomic<bool> done{false};
        std::thread work([&] {
            try {
                restoring->serviceStart();
            } catch (...) {
                ended = std::current_exception();
            }
            restoring->releaseEngineChild();
            done = true;
        });
        const auto joined = qScopeGuard([&] {
            restoring->requestStop();
            work.join();
        });
        if (before == Before::Database) {
            // The server refuses at once, before it asks for the archive: a
            // failure, and what failed is not the restore's to drop.
            QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
            QVERIFY(ended);
            QVERIFY_THROWS_EXCEPTION(EFIBInterBaseError, std::rethrow_exception(ended));
            QCOMPARE(restoring->targetBefore(), ServerDatabase::Presence::Present);
            QVERIFY(!restoring->dropCreatedTarget(std::chrono::seconds(5)));
            QCOMPARE(sizeOf(target), sizeBefore);
            QCOMPARE(fixture(route).countRows(target),
                     std::optional<int>(FirebirdFixture::SourceRows));
            return;
        }
        // Under way: the engine has taken the archive's first block and made the file.
        QTRY_VERIFY2_WITH_TIMEOUT(blocks >= 2 && QFileInfo::exists(target),
                                  qPrintable(QStringLiteral("%1 blocks, file %2, ended: %3")
                                                 .arg(int(blocks))
                                                 .arg(QFileInfo::exists(target))
                                                 .arg(done ? exceptionMessage(ended)
                                                                 .value_or(QStringLiteral("none"))
                                                                 .replace(u'\r', u' ')
                                                                 .replace(u'\n', u' ')
                                                           : QStringLiteral("no"))),
                                  60000);
        const pid_t child = restoring->engineChildPid();
        QCOMPARE(child != 0, route == Route::EngineChild);
        QVERIFY(!done);

        restoring->requestStop();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);

        QVERIFY(ended);
        QVERIFY_THROWS_EXCEPTION(ERestoreStopped, std::rethrow_exception(ended));
        if (child != 0)
            QCOMPARE(::kill(child, 0), -1);
        if (route == Route::EngineChild) {
            // The file is left to the restore command, which knows it was absent before.
            QVERIFY(QFileInfo::exists(target));
            return;
        }
        const std::optional<ServerDatabase::Removal> removal =
            restoring->dropCreatedTarget(std::chrono::seconds(30));
        QCOMPARE(restoring->targetBefore(), ServerDatabase::Presence::Absent);
        QCOMPARE(removal, std::optional(ServerDatabase::Removal::Dropped));
        QCOMPARE(onServer(target), ServerDatabase::Presence::Absent);
        // The server's restore ended on the cut archive: it does not make the file again.
        QTest::qWait(1000);
        QVERIFY(!QFileInfo::exists(target));
    }

    // The restore command: a stop is no failure (no box, nothing thrown) and
    // what the stopped restore made is gone.
    void commandRemovesWhatTheStopLeft_data() {
        QTest::addColumn<Route>("route");
        QTest::newRow(Tested == Route::Server ? "streamed to the server" : "engine child")
            << Tested;
    }
    void commandRemovesWhatTheStopLeft() {
        QFETCH(Route, route);
        ROZPAKUJ_REQUIRE_FIXTURE(fixture(route));
        const QString target = fixture(route).path(QStringLiteral("stop-%1.fdb").arg(++runs_));
        // Stops once the target is there, from the window's thread (the
        // progress figure's timer, as a close request would).
        class StoppingWindow : public RecordingWindow {
        public:
            RunningRestore* running = nullptr;
            QString watched;
            void setRunningRestore(RunningRestore* restore) override { running = restore; }
            void showProgress(std::optional<ProgressMeter::Figure>) override {
                if (running && !running->stopRequested() && QFileInfo::exists(watched)) {
                    calls.append(QStringLiteral("stop"));
                    running->requestStop();
                }
            }
        } window;
        window.archive = fixture(route).archive();
        window.target = target;
        window.watched = target;
        std::unique_ptr<TRestoreService> configured = service(route);
        configured->setArchiveReadHook(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); });
        RestoreCommand::run(window, *configured,
                            {std::chrono::milliseconds(0), std::chrono::milliseconds(20)});
        QCOMPARE(window.calls, QStringList({QStringLiteral("button off"), QStringLiteral("stop"),
                                            QStringLiteral("button on")}));
        QVERIFY(!QFileInfo::exists(target));
    }

#ifndef ROZPAKUJ_STOP_EMBEDDED
    // A failed restore's partial database on a server is the server user's,
    // which the user cannot delete: it is dropped through the server.
    void failedRestoreOnServerIsDropped() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        const QString target = fixture_->path(QStringLiteral("stop-%1.fdb").arg(++runs_));
        RecordingWindow window;
        window.archive = fixture_->truncatedArchive();
        window.target = target;
        std::unique_ptr<TRestoreService> configured = service(Route::Server);
        try {
            RestoreCommand::run(window, *configured);
            QFAIL("a truncated archive restored");
        } catch (const EFIBRestoreIncompleteError& error) {
            QVERIFY2(
                error.message().contains(
                    QStringLiteral("Niekompletny plik bazy \"%1\" został usunięty przez serwer")
                        .arg(target)),
                qPrintable(error.message()));
        }
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(onServer(target), ServerDatabase::Presence::Absent);
    }

    // A host that takes the connection and never answers is given up after
    // the time set, naming the host; nothing was sent.
    void silentHostIsGivenUp() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        SilentListener listener;
        QVERIFY(listener.port() > 0);
        const QString host = QStringLiteral("127.0.0.1/%1").arg(listener.port());
        std::unique_ptr<TRestoreService> typed = service(Route::Server);
        typed->setServerName(host);
        typed->setConnectTimeout(2);
        typed->databaseName() = QStringList{fixture_->path(QStringLiteral("never.fdb"))};
        typed->backupFile() = QStringList{fixture_->archive()};
        try {
            typed->serviceStart();
            QFAIL("a host that never answers was not given up");
        } catch (const ERestoreRefused& refused) {
            QVERIFY2(refused.message().contains(host), qPrintable(refused.message()));
            QVERIFY2(refused.message().contains(QStringLiteral("2 s")),
                     qPrintable(refused.message()));
        }
        QVERIFY(!typed->requestSent());
    }

    // A link put in the target's place (another user's, in a shared folder)
    // must not make the server's login drop the database it leads to.
    void linkInTheTargetsPlaceIsNotDropped() {
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        const QString victim = fixture_->path(QStringLiteral("victim.fdb"));
        std::unique_ptr<TRestoreService> restoring = service(Route::Server);
        restoring->databaseName() = QStringList{victim};
        restoring->backupFile() = QStringList{fixture_->archive()};
        restoring->serviceStart();
        const QString link = fixture_->path(QStringLiteral("link.fdb"));
        QVERIFY(QFile::link(victim, link));
        ClientLibrary library;
        QString why;
        const ServerDatabase linked(library, QStringLiteral("localhost"), link,
                                    AttachBlock::buildForDatabase(FirebirdFixture::params()));
        QCOMPARE(linked.drop(std::chrono::seconds(1), &why), ServerDatabase::Removal::Failed);
        QVERIFY2(why.contains(victim), qPrintable(why));
        QCOMPARE(fixture_->countRows(victim), std::optional<int>(FirebirdFixture::SourceRows));
    }

    // Which file the server had: only an answer of "no such file" lets a
    // stopped restore drop what is there afterwards.
    void presenceOnServer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ServerDatabase::Presence>("expected");
        QTest::newRow("no such file") << "missing.fdb" << ServerDatabase::Presence::Absent;
        QTest::newRow("a database") << "present.fdb" << ServerDatabase::Presence::Present;
        QTest::newRow("a file that is no database")
            << "source.fbk" << ServerDatabase::Presence::Unknown;
        QTest::newRow("in no folder") << "missing/missing.fdb" << ServerDatabase::Presence::Absent;
    }
    void presenceOnServer() {
        QFETCH(QString, name);
        QFETCH(ServerDatabase::Presence, expected);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
        std::unique_ptr<TRestoreService> restoring = service(Route::Server);
        const QString path = fixture_->path(name);
        if (name == QLatin1String("present.fdb") && !QFileInfo::exists(path)) {
            restoring->databaseName() = QStringList{path};
            restoring->backupFile() = QStringList{fixture_->archive()};
            restoring->serviceStart();
        }
        QCOMPARE(onServer(path), expected);
    }
#endif
};

QTEST_GUILESS_MAIN(TestRestoreStop)
#include "tst_restore_stop.moc"
