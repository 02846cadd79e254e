// Stopping a running restore in a real run of the program: a close request
// answered "Tak" or "Nie", and SIGTERM, SIGHUP and SIGKILL, on the engine
// child, streamed to the server, and with an archive the server reads itself.
// Out of process: a stop may end the program.
#include "FirebirdFixture.h"
#include "RestoreTexts.h"
#include "SilentListener.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::SilentListener;

namespace {

// Where the restore runs, and so how the probe is told to reach it.
enum class Route {
    Engine,          // the settings file's engine: the engine child
    Server,          // streamed to the server on localhost, slowed
    EngineLastPhase, // the engine child, stopped once the whole archive went
    ServerLastPhase, // the server, stopped once the whole archive went
    TypedServer,     // streamed to the server on localhost, typed as its host, not slowed
    ServerReads,     // the archive typed as the server's, read by the server
    SilentHost,      // a typed host that takes the connection and never answers
};

enum class Before { Absent, TargetExists };

enum class Ending {
    Normal,   // the window closed: "ended", exit 0
    Left,     // left at once, the restore as it was: exit 0 without "ended"
    BySignal, // killed by the signal sent
};

enum class Afterwards {
    NoDatabase,     // also a second later: nothing is created late
    Complete,       // every row restored
    ServerFinishes, // the server goes on alone and completes it
    Untouched,      // the file there before is as it was
    NotChecked,
};

// A process is gone once it no longer exists or is a zombie nobody reaped.
bool processGone(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) == "Z";
}

QString loginValue(const QString& key) {
    for (const QString& line : FirebirdFixture::params()) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// Size and time of every file an error would leave: the exception log and
// the crash report beside the probe, and anything in the data folder.
QMap<QString, QString> reportFiles() {
    const QDir probeFolder = QFileInfo(QStringLiteral(STOP_PROBE)).absoluteDir();
    QStringList files{
        probeFolder.filePath(QFileInfo(QStringLiteral(STOP_PROBE)).completeBaseName() +
                             QStringLiteral(".elf")),
        probeFolder.filePath(QStringLiteral("raport_bledu.txt"))};
    QDirIterator data(QDir::homePath() + QStringLiteral("/.local/share/rozpakuj"), QDir::Files,
                      QDirIterator::Subdirectories);
    while (data.hasNext())
        files << data.next();
    QMap<QString, QString> found;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.exists())
            found.insert(file, QStringLiteral("%1 %2")
                                   .arg(info.size())
                                   .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    return found;
}

const char* signalName(int number) {
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "SIGKILL";
    }
}

QStringList question(const QString& text, const char* answer) {
    QStringList lines{QStringLiteral("box: ") + QString(text).replace(u'\n', u' '),
                      QStringLiteral("title: Rozpakowywanie Firebird/InterBase"),
                      QStringLiteral("default: Nie")};
    if (answer)
        lines << QStringLiteral("clicking: ") + QString::fromUtf8(answer);
    return lines;
}

} // namespace

class TestStopRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdFixture> server_;
    std::unique_ptr<FirebirdFixture> embedded_;
    QProcessEnvironment serverEnvironment_;
    QProcessEnvironment embeddedEnvironment_;
    std::optional<QString> largeArchive_;
    int runs_ = 0;

    // The client reads its configuration from the environment: the one of
    // the route that made the file.
    static void useEnvironment(const QProcessEnvironment& environment) {
        for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK"}) {
            const QString value = environment.value(QString::fromLatin1(name));
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, QFile::encodeName(value));
        }
    }

    std::optional<int> rowsIn(Route route, const QString& database) {
        const bool embedded = route == Route::Engine || route == Route::EngineLastPhase;
        useEnvironment(embedded ? embeddedEnvironment_ : serverEnvironment_);
        return (embedded ? embedded_ : server_)->countRows(database);
    }

private Q_SLOTS:
    // An archive large enough that the server takes seconds to restore it
    // unslowed: the typed host's own service client has no read hook.
    std::optional<QString> makeLargeArchive() {
        useEnvironment(serverEnvironment_);
        const QString database = server_->path(QStringLiteral("duza.fdb"));
        const QString script =
            QStringLiteral(
                "create database '%1';\n"
                "create table t (id integer not null primary key, name varchar(400));\n"
                "commit;\n"
                "set term ^;\n"
                "execute block as declare i integer = 0; begin\n"
                "  while (i < 200000) do begin insert into t values (:i, "
                "rpad(uuid_to_char(gen_uuid()), 400, uuid_to_char(gen_uuid()))); i = i + 1; end\n"
                "end^\n"
                "set term ;^\n"
                "commit;\n"
                // Built again after the last byte: a last phase long enough to see.
                "create index t_name on t (name);\n"
                "create descending index t_name_down on t (name);\n"
                "commit;\n")
                .arg(database);
        const QString archive = server_->path(QStringLiteral("duza.fbk"));
        if (!server_->runTool(QStringLiteral("isql-fb"), {QStringLiteral("-q")}, script.toUtf8()) ||
            !server_->runTool(QStringLiteral("gbak"), {QStringLiteral("-b"), database, archive}) ||
            !QFileInfo::exists(archive))
            return std::nullopt;
        return archive;
    }

    void initTestCase() {
        server_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        serverEnvironment_ = QProcessEnvironment::systemEnvironment();
        embedded_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Embedded);
        embeddedEnvironment_ = QProcessEnvironment::systemEnvironment();
        serverEnvironment_.insert(QStringLiteral("ISC_USER"),
                                  loginValue(QStringLiteral("user_name")));
        serverEnvironment_.insert(QStringLiteral("ISC_PASSWORD"),
                                  loginValue(QStringLiteral("password")));
        if (!server_->unavailable())
            largeArchive_ = makeLargeArchive();
    }

    void stopDuringRestore_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<Before>("before");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<Afterwards>("afterwards");
        // A signal the program starts with ignored (nohup, a shell's
        // background job): it stays so during a restore.
        QTest::addColumn<int>("ignoredAtStart");
        // A second signal right after the first, as a session's end sends
        // SIGHUP after SIGTERM.
        QTest::addColumn<int>("thenSignal");

        const QString stop = QStringLiteral("Przerwać rozpakowywanie?");
        const QString cannotStop = rozpakuj::RestoreTexts::cannotStopQuestion();
        const QString done = QStringLiteral("box: Zakończono rozpakowywanie");
        const struct {
            const char* name;
            Route route;
        } streamed[] = {{"engine child", Route::Engine}, {"streamed to the server", Route::Server}};
        for (const auto& [name, route] : streamed) {
            QTest::addRow("%s, close, Tak", name)
                << route << QByteArray("close-yes") << 0 << Before::Absent << question(stop, "Tak")
                << Ending::Normal << Afterwards::NoDatabase << 0 << 0;
            QTest::addRow("%s, close, Nie by Return", name)
                << route << QByteArray("close-no") << 0 << Before::Absent
                << (question(stop, nullptr) << done) << Ending::Normal << Afterwards::Complete << 0
                << 0;
            QTest::addRow("%s, close, Escape", name)
                << route << QByteArray("close-escape") << 0 << Before::Absent
                << (question(stop, nullptr) << done) << Ending::Normal << Afterwards::Complete << 0
                << 0;
            // The signal does not wait for the user's answer.
            QTest::addRow("%s, close, SIGTERM while asking", name)
                << route << QByteArray("close-signal") << int(SIGTERM) << Before::Absent
                << question(stop, nullptr) << Ending::BySignal << Afterwards::NoDatabase << 0 << 0;
            for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
                QTest::addRow("%s, %s", name, signalName(number))
                    << route << QByteArray("signal") << number << Before::Absent << QStringList()
                    << Ending::BySignal << Afterwards::NoDatabase << 0 << 0;
            }
            QTest::addRow("%s, target there before", name)
                << route << QByteArray("close-yes") << 0 << Before::TargetExists
                << QStringList{QStringLiteral("box: %1").arg(
                       rozpakuj::RestoreTexts::targetExists(QStringLiteral("%TARGET%")))}
                << Ending::Normal << Afterwards::Untouched << 0 << 0;
        }

        // The server's restore of the small archive is short: the close goes
        // as soon as the window waits.
        QTest::addRow("server reads the archive, close, Tak")
            << Route::ServerReads << QByteArray("close-yes") << 0 << Before::Absent
            << question(cannotStop, "Tak") << Ending::Left << Afterwards::ServerFinishes << 0 << 0;
        QTest::addRow("server reads the archive, close, Nie by Return")
            << Route::ServerReads << QByteArray("close-no") << 0 << Before::Absent
            << (question(cannotStop, nullptr) << done) << Ending::Normal << Afterwards::Complete
            << 0 << 0;
        for (const int number : {SIGTERM, SIGHUP}) {
            // Whether the request went out before the signal is a matter of
            // moments: what the server then does is not checked.
            QTest::addRow("server reads the archive, %s", signalName(number))
                << Route::ServerReads << QByteArray("signal") << number << Before::Absent
                << QStringList() << Ending::BySignal << Afterwards::NotChecked << 0 << 0;
        }

        // After the last byte the engine no longer reads the stream: the stop
        // must still end its restore and remove the file.
        const struct {
            const char* name;
            Route route;
        } lastPhase[] = {{"engine child", Route::EngineLastPhase},
                         {"streamed to the server", Route::ServerLastPhase}};
        for (const auto& [name, route] : lastPhase) {
            QTest::addRow("%s, close, Tak while building the indexes", name)
                << route << QByteArray("close-yes") << 0 << Before::Absent << question(stop, "Tak")
                << Ending::Normal << Afterwards::NoDatabase << 0 << 0;
            QTest::addRow("%s, SIGTERM while building the indexes", name)
                << route << QByteArray("signal") << int(SIGTERM) << Before::Absent << QStringList()
                << Ending::BySignal << Afterwards::NoDatabase << 0 << 0;
        }

        // The typed host's own service client, on an archive that takes the
        // server seconds: the stop comes once the server made the file.
        QTest::addRow("typed server target, close, Tak")
            << Route::TypedServer << QByteArray("close-yes") << 0 << Before::Absent
            << question(stop, "Tak") << Ending::Normal << Afterwards::NoDatabase << 0 << 0;
        QTest::addRow("typed server target, SIGTERM")
            << Route::TypedServer << QByteArray("signal") << int(SIGTERM) << Before::Absent
            << QStringList() << Ending::BySignal << Afterwards::NoDatabase << 0 << 0;

        // The attach cannot be cut, and nothing was sent: the program leaves.
        QTest::addRow("host that never answers, close, Tak")
            << Route::SilentHost << QByteArray("close-yes") << 0 << Before::Absent
            << question(stop, "Tak") << Ending::Left << Afterwards::NoDatabase << 0 << 0;

        for (const auto& [name, route] : streamed) {
            QTest::addRow("%s, SIGTERM and at once SIGHUP", name)
                << route << QByteArray("signal") << int(SIGTERM) << Before::Absent << QStringList()
                << Ending::BySignal << Afterwards::NoDatabase << 0 << int(SIGHUP);
        }

        for (const int number : {SIGHUP, SIGINT}) {
            QTest::addRow("engine child, %s ignored at start", signalName(number))
                << Route::Engine << QByteArray("signal") << number << Before::Absent
                << QStringList{done} << Ending::Normal << Afterwards::Complete << number << 0;
        }

        // Nothing of the program runs: the engine child must notice alone.
        QTest::addRow("engine child, SIGKILL")
            << Route::Engine << QByteArray("signal") << int(SIGKILL) << Before::Absent
            << QStringList() << Ending::BySignal << Afterwards::NotChecked << 0 << 0;
    }

    void stopDuringRestore() {
        QFETCH(Route, route);
        QFETCH(QByteArray, how);
        QFETCH(int, signalNumber);
        QFETCH(Before, before);
        QFETCH(QStringList, boxes);
        QFETCH(Ending, ending);
        QFETCH(Afterwards, afterwards);
        QFETCH(int, ignoredAtStart);
        QFETCH(int, thenSignal);

        const bool embedded = route == Route::Engine || route == Route::EngineLastPhase;
        const FirebirdFixture& fixture = embedded ? *embedded_ : *server_;
        ROZPAKUJ_REQUIRE_FIXTURE(fixture);
        QProcessEnvironment environment = embedded ? embeddedEnvironment_ : serverEnvironment_;
        const QString path = fixture.path(QStringLiteral("cel-%1.fdb").arg(++runs_));
        QString archive = fixture.archive();
        QString target = path;
        QByteArray service("engine");
        SilentListener listener;
        switch (route) {
        case Route::Engine:
            break;
        case Route::Server:
            target = QStringLiteral("localhost:") + path;
            service = "server";
            break;
        case Route::EngineLastPhase:
            QVERIFY2(largeArchive_, "the large archive could not be made");
            archive = *largeArchive_;
            service = "engine-last";
            break;
        case Route::ServerLastPhase:
            QVERIFY2(largeArchive_, "the large archive could not be made");
            archive = *largeArchive_;
            target = QStringLiteral("localhost:") + path;
            service = "server-last";
            break;
        case Route::TypedServer:
            QVERIFY2(largeArchive_, "the large archive could not be made");
            archive = *largeArchive_;
            target = QStringLiteral("localhost:") + path;
            service = "typed-file";
            break;
        case Route::ServerReads:
            archive = QStringLiteral("localhost:") + archive;
            target = QStringLiteral("localhost:") + path;
            service = "typed";
            break;
        case Route::SilentHost:
            QVERIFY(listener.port() > 0);
            target = QStringLiteral("127.0.0.1/%1:").arg(listener.port()) + path;
            service = "typed";
            break;
        }
        boxes.replaceInStrings(QStringLiteral("%TARGET%"), target);

        QFileInfo existing;
        if (before == Before::TargetExists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("nie baza, ale czyjś plik\n") > 0);
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                     QFileDevice::FileModificationTime));
            file.close();
            existing = QFileInfo(path);
        }
        const qint64 sizeBefore = existing.exists() ? existing.size() : -1;
        const QDateTime timeBefore = existing.exists() ? existing.lastModified() : QDateTime();
        const QMap<QString, QString> reportsBefore = reportFiles();

        QProcess program;
        program.setProcessEnvironment(environment);
        if (ignoredAtStart != 0)
            program.setChildProcessModifier(
                [ignoredAtStart] { ::signal(ignoredAtStart, SIG_IGN); });
        program.start(QStringLiteral(STOP_PROBE),
                      {QString::fromLatin1(how), archive, target, QString::fromLatin1(service)});
        QVERIFY(program.waitForStarted());

        QByteArray output;
        if (how.endsWith("signal")) {
            while (!output.contains("ready\n") && program.waitForReadyRead(120000))
                output += program.readAllStandardOutput();
            QVERIFY2(output.contains("ready\n"), output.constData());
            QVERIFY(::kill(pid_t(program.processId()), signalNumber) == 0);
            if (thenSignal != 0)
                QVERIFY(::kill(pid_t(program.processId()), thenSignal) == 0);
        }
        // Generous for a loaded machine: a program that never ends fails here.
        QVERIFY2(program.waitForFinished(180000), "still running three minutes on");
        output += program.readAllStandardOutput();
        const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);

        QStringList shown;
        for (const QString& line : lines) {
            for (const char* kind : {"box: ", "title: ", "default: ", "clicking: "}) {
                if (line.startsWith(QLatin1String(kind)))
                    shown << line;
            }
        }
        QVERIFY2(shown == boxes, output.constData());

        switch (ending) {
        case Ending::Normal:
        case Ending::Left:
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(lines.contains(QStringLiteral("ended")), ending == Ending::Normal);
            break;
        case Ending::BySignal:
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            // Either signal may end it.
            QVERIFY2(program.exitCode() == signalNumber || program.exitCode() == thenSignal,
                     qPrintable(QString::number(program.exitCode())));
            QVERIFY2(!lines.contains(QStringLiteral("ended")), output.constData());
            break;
        }

        // No engine child outlives the program.
        if (embedded && before == Before::Absent) {
            const QStringList named = lines.filter(QRegularExpression(QStringLiteral("^engine: ")));
            QVERIFY2(named.size() == 1, output.constData());
            const pid_t child = pid_t(named.first().mid(8).toInt());
            QVERIFY(child > 0);
            QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 60000);
        }

        switch (afterwards) {
        case Afterwards::NoDatabase:
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
            if (!embedded) {
                // The server's restore must not create it late.
                QTest::qWait(1000);
                QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
            }
            break;
        case Afterwards::Complete:
            QCOMPARE(rowsIn(route, path), std::optional<int>(FirebirdFixture::SourceRows));
            break;
        case Afterwards::ServerFinishes: {
            std::optional<int> rows;
            for (int tries = 0; tries < 240 && rows != FirebirdFixture::SourceRows; ++tries) {
                QTest::qWait(500);
                rows = rowsIn(route, path);
            }
            QCOMPARE(rows, std::optional<int>(FirebirdFixture::SourceRows));
            break;
        }
        case Afterwards::Untouched: {
            const QFileInfo now(path);
            QCOMPARE(now.size(), sizeBefore);
            QCOMPARE(now.lastModified(), timeBefore);
            break;
        }
        case Afterwards::NotChecked:
            break;
        }

        // A stop is no error: nothing reported.
        QCOMPARE(reportFiles(), reportsBefore);
    }
};

QTEST_GUILESS_MAIN(TestStopRestore)
#include "tst_stop_restore.moc"
