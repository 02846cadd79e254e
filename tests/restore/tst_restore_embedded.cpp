// The same restore when a plain "service_mgr" runs the engine (no server, no
// password check; files belong to the caller), in the engine child as the
// program runs it.
#include "EFIBClientError.h"
#include "EFIBEngineError.h"
#include "EFIBInterBaseError.h"
#include "EFIBRestoreIncompleteError.h"
#include "EngineConfiguration.h"
#include "FirebirdFixture.h"
#include "RecordingWindow.h"
#include "RestoreCheck.h"
#include "RestoreCommand.h"
#include "RestoreWindow.h"
#include "TRestoreService.h"
#include "core/MessageBoxStyle.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj;
using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::SmallFilesystem;

namespace {

class ProgressWindow : public RestoreWindow {
public:
    QString archive;
    QString target;
    QStringList boxes;
    QStringList progress;

    QString archiveText() const override { return archive; }
    QString targetText() const override { return target; }
    void setRestoreButtonEnabled(bool) override {}
    void setWaitLabelVisible(bool) override {}
    void repaintNow() override {}
    int messageBox(const QString& text, const QString&, unsigned) override {
        boxes.append(text);
        return mb::IdOk;
    }
    void showMessage(const QString& text) override { boxes.append(text); }
    void showProgress(std::optional<ProgressMeter::Figure> figure) override {
        progress.append(test::figureText(figure));
    }
};

} // namespace

class TestRestoreEmbedded : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FirebirdFixture> fixture_;
    int next_ = 0;

    QString freshTarget() { return fixture_->path(QStringLiteral("osadzona-%1.fdb").arg(++next_)); }

    static void restore(TRestoreService& service, const QString& archive, const QString& target) {
        service.backupFile() = QStringList{archive};
        service.databaseName() = QStringList{target};
        service.setActive(true);
        service.serviceStart();
        RestoreCheck::ensureOnline(service, target);
    }

    // One press as a process of its own, through the engine child; what it
    // showed and raised.
    static QString
    press(const QString& archive, const QString& typedTarget,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
          const QString& workingFolder = {}) {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setWorkingDirectory(workingFolder);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(ROZPAKUJ_RESTORE_PROBE),
                    {FirebirdFixture::engineChild(), archive, typedTarget});
        if (!probe.waitForFinished(120000))
            probe.kill();
        return QString::fromUtf8(probe.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase() {
        fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Embedded);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);
    }

    void restoreThroughTheEmbeddedEngine() {
        const auto service = fixture_->service();
        const QString target = fixture_->path(QStringLiteral("osadzona ąę.fdb"));
        restore(*service, fixture_->archive(), target);
        QCOMPARE(QFileInfo(target).ownerId(), uint(::getuid()));
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        // The engine ran in a child, which holds the attachment until the
        // command releases it (oneChildPerRestore).
        QVERIFY(service->engineChildPid() > 0);
        QVERIFY(service->engineChildPid() != ::getpid());
        restore(*service, fixture_->archive(), freshTarget());
        QCOMPARE(service->attachCount(), 1);
    }

    // The child's engine reads the configuration the child makes in the
    // lock folder, never one planted in the current folder (this one would
    // refuse every database), even when FIREBIRD names it relatively.
    void childReadsOnlyItsOwnConfiguration_data() {
        QTest::addColumn<bool>("namedByTheEnvironment");
        QTest::newRow("current folder named by FIREBIRD=.") << true;
        QTest::newRow("current folder") << false;
    }

    void childReadsOnlyItsOwnConfiguration() {
        QFETCH(bool, namedByTheEnvironment);
        const QString planted = fixture_->path(QStringLiteral("podrzucona-%1").arg(++next_));
        QVERIFY(QDir().mkpath(planted));
        QFile conf(planted + QStringLiteral("/firebird.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("DatabaseAccess = None\n");
        conf.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (namedByTheEnvironment)
            environment.insert(QStringLiteral("FIREBIRD"), QStringLiteral("."));
        else
            environment.remove(QStringLiteral("FIREBIRD"));
        // The lock folder as the program makes it, under the runtime folder.
        environment.remove(QStringLiteral("FIREBIRD_LOCK"));
        environment.insert(QStringLiteral("ROZPAKUJ_PROBE_LOCK_FOLDER"), QStringLiteral("1"));
        const QString target = freshTarget();
        const QString output = press(fixture_->archive(), target, environment, planted);
        QVERIFY2(output.contains(QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]")),
                 qPrintable(output));
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
        const QString lock = output.section(QStringLiteral("lock folder ["), 1).section(u']', 0, 0);
        QFile ours(lock + QLatin1Char('/') + EngineConfiguration::RootFolderName +
                   QStringLiteral("/firebird.conf"));
        QVERIFY2(ours.open(QIODevice::ReadOnly), qPrintable(ours.fileName()));
        QVERIFY(ours.readAll().contains(EngineConfiguration::settings()));
    }

    // Character sets beyond the engine's own come from a module it loads
    // through its root: a Polish column restores in the child.
    void polishCharacterSetRestores() {
        const QString source = fixture_->path(QStringLiteral("win1250.fdb"));
        const QString archive = fixture_->path(QStringLiteral("win1250.fbk"));
        // Made under the system's configuration, as a user's archive would be.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("FIREBIRD"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        const auto tool = [&environment](const QString& name, const QStringList& arguments,
                                         const QByteArray& input) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(name, arguments);
            process.write(input);
            process.closeWriteChannel();
            process.waitForFinished(120000);
            return QString::fromUtf8(process.readAll());
        };
        const QString made =
            tool(QStringLiteral("isql-fb"),
                 {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8")},
                 QStringLiteral("create database '%1' default character set win1250;\n"
                                "create table p (s varchar(20) collate pxw_plk);\n"
                                "create index p_s on p (s);\n"
                                "insert into p values ('zażółć gęślą');\n"
                                "commit;\n")
                     .arg(source)
                     .toUtf8());
        QVERIFY2(made.isEmpty(), qPrintable(made));
        QVERIFY(
            tool(QStringLiteral("gbak"), {QStringLiteral("-b"), source, archive}, {}).isEmpty());

        const auto service = fixture_->service();
        const QString target = freshTarget();
        try {
            restore(*service, archive, target);
        } catch (const EFIBError& error) {
            QFAIL(qPrintable(error.message()));
        }
        const QString read =
            tool(QStringLiteral("isql-fb"),
                 {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), target},
                 "select s from p where s = 'zażółć gęślą';\n");
        QVERIFY2(read.contains(QStringLiteral("zażółć gęślą")), qPrintable(read));
    }

    // The engine asks for the next volume of a short archive on standard
    // input. Started from a terminal (any stdin left open) the program must
    // still end the restore, and never take a typed line for an archive name.
    void standardInputIsNeverRead_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::newRow("stdin left open") << QByteArray();
        QTest::newRow("stdin carrying an archive name") << (fixture_->archive().toUtf8() + '\n');
    }

    void standardInputIsNeverRead() {
        QFETCH(QByteArray, typed);
        const QString target = freshTarget();
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(ROZPAKUJ_RESTORE_PROBE),
                    {FirebirdFixture::engineChild(), fixture_->truncatedArchive(), target});
        QVERIFY(probe.waitForStarted());
        probe.write(typed);
        // The write channel stays open, as a terminal's would.
        const bool finished = probe.waitForFinished(120000);
        if (!finished)
            probe.kill();
        QVERIFY2(finished, "the restore waited for standard input");
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(
            output.contains(QStringLiteral("message [Wystąpił błąd podczas próby archiwizacji]")),
            qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("raised EFIB")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Zakończono")), qPrintable(output));
        // The archive ended early in the stream; what is left is named, as
        // on the server.
        QVERIFY2(output.contains(QStringLiteral("raised EFIBRestoreIncompleteError")),
                 qPrintable(output));
        QVERIFY2(output.contains(fixture_->truncatedArchive()), qPrintable(output));
        QVERIFY2(
            output.contains(
                QStringLiteral("Uszkodzony plik bazy pozostaje pod ścieżką \"%1\"").arg(target)),
            qPrintable(output));
    }

    // Without XDG_RUNTIME_DIR, Qt's runtime folder is /tmp/runtime-<user>,
    // a name another local user can take first; Qt then refuses it. The
    // restore still works, in a private lock folder gone when the program ends.
    void runtimeFolderTakenByAnotherUser() {
        if (::geteuid() != 0)
            QSKIP("making a folder of another user's needs root");
        const QString temporary = fixture_->path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        const passwd* user = ::getpwuid(::geteuid());
        QVERIFY(user);
        const QString taken =
            temporary + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
        QVERIFY(QDir().mkpath(taken));
        QVERIFY(::chmod(QFile::encodeName(taken).constData(), 0777) == 0);
        QVERIFY(::chown(QFile::encodeName(taken).constData(), 65534, 65534) == 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("FIREBIRD_LOCK"));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("ROZPAKUJ_PROBE_LOCK_FOLDER"), QStringLiteral("1"));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString target = freshTarget();
        probe.start(QStringLiteral(ROZPAKUJ_RESTORE_PROBE),
                    {FirebirdFixture::engineChild(), fixture_->archive(), target});
        QVERIFY(probe.waitForFinished(120000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(output.contains(QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]")),
                 qPrintable(output));
        const QString folder =
            output.section(QStringLiteral("lock folder ["), 1).section(u']', 0, 0);
        QVERIFY2(folder.startsWith(temporary + QStringLiteral("/rozpakuj-firebird-lock-")),
                 qPrintable(output));
        QVERIFY2(!QFileInfo::exists(folder), "the private lock folder outlived the program");
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(taken).fileName()});
        QCOMPARE(fixture_->countRows(target), std::optional<int>(FirebirdFixture::SourceRows));
    }

    // The engine crashes when the filesystem fills (seen here); whatever the
    // failure, the file it made is named.
    void fullFilesystemLeavesANamedFile() {
        SmallFilesystem small(fixture_->path(QStringLiteral("maly")), 1600);
        if (small.unavailable())
            QSKIP(qPrintable(*small.unavailable()));
        const QString target = fixture_->path(QStringLiteral("maly/osadzona.fdb"));
        const QString output = press(fixture_->archive(), target);
        QVERIFY2(output.contains(QStringLiteral("raised EFIB")), qPrintable(output));
        QVERIFY(QFileInfo(target).isFile());
        QVERIFY2(output.contains(QStringLiteral("Nieudane rozpakowywanie pozostawiło plik bazy "
                                                "\"%1\"")
                                     .arg(target)),
                 qPrintable(output));
    }

    // Typed by hand: "~/" is the home folder, blanks around are dropped.
    void pathTypedByHand() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), fixture_->path(QString()));
        const QString output = press(QStringLiteral(" ~/source.fbk"),
                                     QStringLiteral("  ~/osadzona-tylda.fdb  "), environment);
        QVERIFY2(output.contains(QStringLiteral("box [Informacja] [Zakończono rozpakowywanie]")),
                 qPrintable(output));
        QCOMPARE(fixture_->countRows(fixture_->path(QStringLiteral("osadzona-tylda.fdb"))),
                 std::optional<int>(FirebirdFixture::SourceRows));
    }

    // A damaged archive restores part of its rows; the engine says so only in
    // output lines (or crashes, in its child). Never reported as done.
    void damagedArchiveIsNeverDone() {
        for (int run = 0; run < 3; ++run) {
            const auto service = fixture_->service();
            const QString target = freshTarget();
            try {
                restore(*service, fixture_->damagedArchive(), target);
                QFAIL(qPrintable(QStringLiteral("reported as done; rows: %1")
                                     .arg(fixture_->countRows(target).value_or(-1))));
            } catch (const EFIBRestoreIncompleteError& error) {
                QVERIFY2(!error.serviceOutput().isEmpty(), qPrintable(error.message()));
                QVERIFY(error.message().contains(target));
                QVERIFY(error.message().contains(error.serviceOutput().constFirst()));
            } catch (const EFIBEngineError& error) {
                QVERIFY(error.message().contains(fixture_->damagedArchive()));
            }
        }
    }

    // Every error text is the engine's readable one, however many restores
    // one service client has run.
    void errorTextsStayReadable() {
        const auto service = fixture_->service();
        for (const QString& archive :
             {fixture_->shortArchive(), fixture_->truncatedArchive(), fixture_->shortArchive()}) {
            try {
                restore(*service, archive, freshTarget());
                QFAIL("no exception");
            } catch (const EFIBError& error) {
                QVERIFY2(!error.message().contains(QLatin1String("can't format message")),
                         qPrintable(error.message()));
                QVERIFY2(!error.message().contains(QLatin1String("unknown ISC error")),
                         qPrintable(error.message()));
            }
        }
    }

    // A child that has run a restore does the next one differently (its
    // engine lost the descriptor of its message file to the archive once):
    // every press gets a child of its own, gone when it ends. A failure,
    // then a damaged archive in the same window, ends as in a fresh program.
    void oneChildPerRestore() {
        const auto service = fixture_->service();
        const auto pressHere = [&service](const QString& archive, const QString& target) {
            ProgressWindow window;
            window.archive = archive;
            window.target = target;
            try {
                RestoreCommand::run(window, *service);
            } catch (const EFIBError& error) {
                return QStringLiteral("raised %1 [%2]").arg(error.className(), error.message());
            }
            return window.boxes.join(u'|');
        };
        const QString first = pressHere(fixture_->truncatedArchive(), freshTarget());
        QVERIFY2(first.startsWith(QStringLiteral("raised")), qPrintable(first));
        QCOMPARE(service->engineChildPid(), pid_t(0));
        QVERIFY(!service->active());

        const QString here = fixture_->path(QStringLiteral("po-bledzie.fdb"));
        const QString again = pressHere(fixture_->damagedArchive(), here);
        QCOMPARE(service->engineChildPid(), pid_t(0));
        const QString alone = fixture_->path(QStringLiteral("osobno.fdb"));
        const QString fresh = press(fixture_->damagedArchive(), alone);
        QVERIFY2(!again.contains(QLatin1String("can't format message")), qPrintable(again));
        const qsizetype raised = fresh.indexOf(QLatin1String("raised "));
        QVERIFY2(raised >= 0, qPrintable(fresh));
        QCOMPARE(again,
                 fresh.mid(raised).section(QStringLiteral("\nended"), 0, 0).replace(alone, here));
        QCOMPARE(QFileInfo(here).size(), QFileInfo(alone).size());
    }

    // A named pipe (or any other thing that is not a regular file) as the
    // archive: the engine would wait for a writer for good.
    void pipeAsTheArchiveIsRefused() {
        const QString pipe = fixture_->path(QStringLiteral("potok.fbk"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(ROZPAKUJ_RESTORE_PROBE),
                    {FirebirdFixture::engineChild(), pipe, freshTarget()});
        const bool finished = probe.waitForFinished(30000);
        if (!finished)
            probe.kill();
        QVERIFY2(finished, "the restore waited on the pipe");
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        // The user's to mend: a plain box, not an error report.
        QVERIFY2(output.contains(QStringLiteral("box [Operacja niedostępna] [Nie można otworzyć "
                                                "pliku archiwum na tym komputerze: „%1” (to nie "
                                                "jest zwykły plik)]")
                                     .arg(pipe)),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("raised")), qPrintable(output));
    }

    // The archive is streamed to the engine child as to a server: the figure
    // is the share of it consumed, rising, then the last phase while the
    // engine finishes the database, then 100 and cleared; the database is
    // the one a restore by path made (all rows). An archive typed in the
    // server form of this machine is the same local file.
    void progressFollowsTheStream_data() {
        QTest::addColumn<QString>("typed"); // %1: the archive
        QTest::newRow("local path") << "%1";
        QTest::newRow("server form of this machine") << "localhost:%1";
    }

    void progressFollowsTheStream() {
        QFETCH(QString, typed);
        const auto service = fixture_->service();
        ProgressWindow window;
        window.archive = typed.arg(fixture_->archive());
        window.target = fixture_->path(
            QStringLiteral("osadzona z postępem %1.fdb").arg(QTest::currentDataTag()));
        RestoreCommand::run(window, *service,
                            {std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
        QCOMPARE(window.boxes, QStringList{QStringLiteral("Zakończono rozpakowywanie")});
        QCOMPARE(fixture_->countRows(window.target),
                 std::optional<int>(FirebirdFixture::SourceRows));
        const QString fault = test::figuresFault(window.progress);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The archive must be on this computer: another host's is refused with
    // a box before any engine starts.
    void archiveOfAnotherHostIsRefused() {
        const auto service = fixture_->service();
        ProgressWindow window;
        window.archive = QStringLiteral("db.example.org:/srv/kopia.fbk");
        window.target = freshTarget();
        RestoreCommand::run(window, *service);
        QCOMPARE(window.boxes.size(), 1);
        QVERIFY2(window.boxes.constFirst().startsWith(
                     QStringLiteral("Archiwum „db.example.org:/srv/kopia.fbk” leży na innym "
                                    "komputerze.")),
                 qPrintable(window.boxes.constFirst()));
        QCOMPARE(service->attachCount(), 0);
        QVERIFY(!QFileInfo::exists(window.target));
    }
};

QTEST_GUILESS_MAIN(TestRestoreEmbedded)
#include "tst_restore_embedded.moc"
