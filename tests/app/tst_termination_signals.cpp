// SIGTERM and SIGINT end the real program, as killed by that signal, before
// any restore, after one (when the client library has put its own handlers
// in place) and while one is stalled (on a host that never answers), with the
// server's and the embedded engine's settings; the embedded engine's private
// lock folder goes with the program. Out of process: the signal ends the
// process.
#include "FirebirdFixture.h"
#include "SilentListener.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

using rozpakuj::test::FirebirdFixture;
using rozpakuj::test::SilentListener;

class TestTerminationSignals : public QObject {
    Q_OBJECT

    struct Engine {
        std::unique_ptr<FirebirdFixture> fixture;
        QProcessEnvironment environment;
    };
    Engine server_;
    Engine embedded_;
    int runs_ = 0;

    static Engine prepare(FirebirdFixture::Route route) {
        Engine engine;
        engine.fixture = std::make_unique<FirebirdFixture>(route);
        // Each fixture points the client at its own configuration through the
        // environment; the program under test inherits it.
        engine.environment = QProcessEnvironment::systemEnvironment();
        return engine;
    }

private Q_SLOTS:
    void initTestCase() {
        server_ = prepare(FirebirdFixture::Route::Server);
        embedded_ = prepare(FirebirdFixture::Route::Embedded);
    }

    void signalEndsTheProgram_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<int>("signalNumber");
        for (const int number : {SIGTERM, SIGINT}) {
            const char* name = number == SIGTERM ? "SIGTERM" : "SIGINT";
            QTest::addRow("%s before any restore", name)
                << QString() << QByteArray("idle") << number;
            // "embedded, private lock folder": without a runtime folder of the
            // user's own, the engine's lock files go to a folder made for the run.
            for (const char* engine : {"server", "embedded", "embedded, private lock folder"}) {
                QTest::addRow("%s after a restore, %s", name, engine)
                    << QString::fromLatin1(engine) << QByteArray("restored") << number;
                QTest::addRow("%s during a stalled restore, %s", name, engine)
                    << QString::fromLatin1(engine) << QByteArray("restoring") << number;
            }
        }
    }

    void signalEndsTheProgram() {
        QFETCH(QString, engine);
        QFETCH(QByteArray, moment);
        QFETCH(int, signalNumber);

        QProcess program;
        QStringList arguments{QString::fromLatin1(moment)};
        SilentListener listener;
        QString temporary;
        QString takenRuntime;
        if (!engine.isEmpty()) {
            const Engine& chosen = engine == QLatin1String("server") ? server_ : embedded_;
            ROZPAKUJ_REQUIRE_FIXTURE(*chosen.fixture);
            QProcessEnvironment environment = chosen.environment;
            QString target = chosen.fixture->path(QStringLiteral("cel-%1.fdb").arg(++runs_));
            if (moment == "restoring") {
                // Typed onto a host that never answers: the restore stalls in
                // the client's attach. Such a host gets the environment's login,
                // and only the server's client configuration reaches a host.
                QVERIFY(listener.port() > 0);
                ROZPAKUJ_REQUIRE_FIXTURE(*server_.fixture);
                environment = server_.environment;
                target = QStringLiteral("127.0.0.1/%1:").arg(listener.port()) + target;
                environment.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
                environment.insert(QStringLiteral("ISC_PASSWORD"), QStringLiteral("cisza"));
            }
            if (engine.endsWith(QLatin1String("private lock folder"))) {
                if (::geteuid() != 0)
                    QSKIP("making a folder of another user's needs root");
                // Qt's runtime folder for a session without one, taken by another user.
                temporary = chosen.fixture->path(QStringLiteral("tmp-%1").arg(runs_));
                const passwd* user = ::getpwuid(::geteuid());
                QVERIFY(user);
                takenRuntime = QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name);
                QVERIFY(QDir().mkpath(temporary + u'/' + takenRuntime));
                QCOMPARE(::chown(QFile::encodeName(temporary + u'/' + takenRuntime).constData(),
                                 65534, 65534),
                         0);
                environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
                environment.remove(QStringLiteral("FIREBIRD_LOCK"));
                environment.insert(QStringLiteral("TMPDIR"), temporary);
            }
            program.setProcessEnvironment(environment);
            arguments << chosen.fixture->archive() << target;
        }
        program.start(QStringLiteral(SIGNAL_PROBE), arguments);
        QVERIFY(program.waitForStarted());

        QByteArray output;
        while (!output.contains("ready\n") && program.waitForReadyRead(120000))
            output += program.readAllStandardOutput();
        QVERIFY2(output.contains("ready\n"), output.constData());
        if (moment == "restored")
            QVERIFY2(output.contains("box: Zakończono rozpakowywanie\n"), output.constData());

        if (moment == "restoring") {
            // The client has connected: the restore runs, waiting for an answer.
            QTRY_VERIFY_WITH_TIMEOUT(listener.tryAccept(), 120000);
        }

        const QStringList lockFolders{QStringLiteral("rozpakuj-firebird-lock-*")};
        if (!temporary.isEmpty())
            QCOMPARE(QDir(temporary).entryList(lockFolders, QDir::Dirs).size(), 1);
        QVERIFY(::kill(pid_t(program.processId()), signalNumber) == 0);
        // Generous for a loaded machine: a program that ignores the signal never ends.
        QVERIFY2(program.waitForFinished(60000), "still running a minute after the signal");
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), signalNumber);
        output += program.readAllStandardOutput();
        QVERIFY2(!output.contains("ended"), output.constData());
        if (!temporary.isEmpty()) {
            QCOMPARE(QDir(temporary).entryList(lockFolders, QDir::AllEntries | QDir::Hidden),
                     QStringList());
            QVERIFY(QFileInfo::exists(temporary + u'/' + takenRuntime));
        }
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
