// What a real run of the program takes from its command line: the fields, the
// focus and the box, as a file manager or a terminal starts it.
#include "AppTexts.h"
#include "RestoreTexts.h"
#include "SkipForWant.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

using namespace rozpakuj;

namespace {

// Runs the program probe in "fields" mode as a child process in a temporary folder, passes the
// test's arguments after "--", and reads the "name: value" lines it prints to check what a real
// start takes from its command line: the archive field, the empty target, the focused widget and
// any box with its title. runProgram starts and waits for the probe, and Run::said picks one
// printed value. initTestCase must run first, since the data rows name the files and the folder it
// creates. Other cases run the probe as "nobody" on a file it cannot read, and ask for help
// without any display.
struct Run {
    int exitCode = -1;
    QString output;
    // The value of the first "name: value" line.
    [[nodiscard]] std::optional<QString> said(const QString& name) const {
        // A name matches only when ": " follows it directly, so asking for "box" never picks up
        // the "box title: ..." line.
        for (const QString& line : output.split(u'\n')) {
            if (line.startsWith(name + QStringLiteral(": ")))
                return line.mid(name.size() + 2);
        }
        // Absent and empty differ: a row expecting "" fails when the probe printed no such line at
        // all.
        return std::nullopt;
    }
};

// The probe in `folder` with `arguments` as the program's command line.
Run runProgram(const QString& folder, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setWorkingDirectory(folder);
    // "fields" selects the probe's mode, and everything after "--" is handed on as the program's
    // own command line.
    probe.start(QStringLiteral(PROGRAM_PROBE),
                QStringList{QStringLiteral("fields"), QStringLiteral("--")} + arguments);
    // If the probe hangs, it is killed and reaped, and a default Run comes back with exit code -1
    // and no output, so the case fails instead of hanging.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    // A crash counts as -1, the same as a timeout, so only a normal exit with code 0 passes.
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            QString::fromUtf8(probe.readAllStandardOutput())};
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    QString inFolder(const QString& name) const { return folder_.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        // All four fixtures hold the same four bytes. Their names cover a blank and a leading dash
        // for the rows below.
        for (const char* name : {"kopia.fbk", "moja kopia.fbk", "-kopia.fbk", "druga.gbk"}) {
            QFile file(inFolder(QString::fromUtf8(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\x00\x02\x04\x0a", 4));
        }
        // A directory with an archive's extension, for the "a folder" row.
        QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("folder.fbk")));
    }

    // `box` empty: none shows. Paths in the arguments and the expectations are
    // relative to the test's folder, where the program runs, when they start
    // with "@".
    void formsOfTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("box");
        const QString kopia = inFolder(QStringLiteral("kopia.fbk"));
        QTest::newRow("none") << QStringList{} << ""
                              << "RozpakBtn"
                              << "";
        QTest::newRow("one archive") << QStringList{kopia} << kopia << "bazaFn"
                                     << "";
        QTest::newRow("relative archive, against the current folder")
            << QStringList{"kopia.fbk"} << kopia << "bazaFn"
            << "";
        // The path climbs out of the temporary folder and back in through "."; the field is
        // expected to show it resolved to the absolute path.
        QTest::newRow("relative archive with dots")
            << QStringList{"../" + QDir(folder_.path()).dirName() + "/./druga.gbk"}
            << inFolder(QStringLiteral("druga.gbk")) << "bazaFn"
            << "";
        QTest::newRow("a blank in the name: quoted as the field shows a chosen file")
            << QStringList{"moja kopia.fbk"}
            << '"' + inFolder(QStringLiteral("moja kopia.fbk")) + '"' << "bazaFn"
            << "";
        QTest::newRow("a path like an option, after \"--\"")
            << QStringList{"--", "-kopia.fbk"} << inFolder(QStringLiteral("-kopia.fbk")) << "bazaFn"
            << "";
        // Qt removes "-platform offscreen" itself, so the program sees only the archive.
        QTest::newRow("Qt's own argument kept by Qt")
            << QStringList{"-platform", "offscreen", kopia} << kopia << "bazaFn"
            << "";
        // The box names the second path exactly as typed, relative, not resolved.
        QTest::newRow("two paths")
            << QStringList{kopia, "druga.gbk"} << ""
            << "RozpakBtn" << AppTexts::severalArchives({kopia, QStringLiteral("druga.gbk")});
        QTest::newRow("an option")
            << QStringList{"--verbose", kopia} << ""
            << "RozpakBtn" << AppTexts::unknownOption(QStringLiteral("--verbose"));
        QTest::newRow("a missing file")
            << QStringList{"brak.fbk"} << ""
            << "RozpakBtn"
            << AppTexts::archiveNotTaken(RestoreTexts::archiveNamed(
                   inFolder(QStringLiteral("brak.fbk")), RestoreTexts::fileErrorReason(ENOENT)));
        QTest::newRow("a folder") << QStringList{"folder.fbk"} << ""
                                  << "RozpakBtn"
                                  << AppTexts::archiveNotTaken(RestoreTexts::archiveNamed(
                                         inFolder(QStringLiteral("folder.fbk")),
                                         RestoreTexts::notRegularFile()));
        // kopia.fbk is a regular file, so a path below it fails with ENOTDIR rather than ENOENT.
        QTest::newRow("a file below a file")
            << QStringList{kopia + "/x.fbk"} << ""
            << "RozpakBtn"
            << AppTexts::archiveNotTaken(RestoreTexts::archiveNamed(
                   kopia + "/x.fbk", RestoreTexts::fileErrorReason(ENOTDIR)));
    }
    void formsOfTheCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, archive);
        QFETCH(QString, focus);
        QFETCH(QString, box);
        const Run run = runProgram(folder_.path(), arguments);
        // The probe's output goes into the failure message, which shows every printed line.
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(run.said(QStringLiteral("archive")), archive);
        // Nothing starts by itself: the target is the user's to name.
        QCOMPARE(run.said(QStringLiteral("target")), QString());
        QCOMPARE(run.said(QStringLiteral("focus")), focus);
        if (box.isEmpty()) {
            QCOMPARE(run.said(QStringLiteral("box")), std::nullopt);
        } else {
            // The title is checked only when a box is expected; the no-box rows need only the
            // absent "box" line.
            QCOMPARE(run.said(QStringLiteral("box title")), RestoreTexts::unavailableTitle());
            QCOMPARE(run.said(QStringLiteral("box")), box);
        }
    }

    // Root reads every file: then the program runs as "nobody", in a folder
    // that user may enter, on a file only root may read.
    void unreadableFileIsNotTaken() {
        QTemporaryDir open;
        QVERIFY(open.isValid());
        // The folder is mode 0705: others may enter and list it, so "nobody" can reach the file
        // inside.
        QVERIFY(QFile::setPermissions(
            open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                             QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString locked = open.filePath(QStringLiteral("zamknieta.fbk"));
        QFile file(locked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The file has only the owner's write bit. No one but root may read it, so a non-root run
        // gets EACCES directly without switching users.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        QStringList command{QStringLiteral(PROGRAM_PROBE)};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Root would read the file despite its mode, so the probe runs under setpriv with the uid,
        // gid and groups of "nobody".
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                ROZPAKUJ_SKIP_FOR_WANT("setpriv is not installed (util-linux)");
            const passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            // The command becomes "setpriv --reuid=N --regid=N --clear-groups -- probe".
            command = QStringList{QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                                  QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                      command;
            command.prepend(QStringLiteral("setpriv"));
            // The suite's own folders are root's: that user gets the temporary one only.
            environment.insert(QStringLiteral("HOME"), open.path());
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            for (const char* name :
                 {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
                environment.remove(QLatin1String(name));
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.setWorkingDirectory(open.path());
        // takeFirst removes the program to start, which is setpriv or the probe itself. The rest,
        // followed by "fields -- locked", become its arguments.
        probe.start(command.takeFirst(),
                    command + QStringList{QStringLiteral("fields"), QStringLiteral("--"), locked});
        QVERIFY(probe.waitForFinished(60000));
        // The exit status is not checked here; a crash still fails the exit-code check below as
        // long as its code is not 0.
        const Run run{probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput())};
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(run.said(QStringLiteral("archive")), QString());
        QCOMPARE(run.said(QStringLiteral("box")),
                 AppTexts::archiveNotTaken(
                     RestoreTexts::archiveNamed(locked, RestoreTexts::fileErrorReason(EACCES))));
    }

    // Usage needs no display: printed and done, whatever else is there.
    void helpPrintsUsageAndEnds_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{"--help"};
        QTest::newRow("-h") << QStringList{"-h"};
        QTest::newRow("beside a path") << QStringList{"kopia.fbk", "--help"};
    }
    void helpPrintsUsageAndEnds() {
        QFETCH(QStringList, arguments);
        QProcessEnvironment noDesktop = QProcessEnvironment::systemEnvironment();
        // With every display variable removed, a run that tried to open a window would fail, so
        // passing shows that help needs none.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            noDesktop.remove(QLatin1String(name));
        const Run run = runProgram(folder_.path(), arguments, noDesktop);
        QCOMPARE(run.exitCode, 0);
        // The whole of stdout must be the usage text, so no "archive" or "box" lines may follow
        // it, even beside a path.
        QCOMPARE(run.output, AppTexts::usage());
    }
};

// The test runner itself uses no GUI; only the probe it starts opens a window.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
