// The package's maintainer scripts, run here with stand-ins for the tools they
// call (getent, addgroup, dpkg-statoverride) first on PATH: each stand-in
// records its call and answers from the state the case sets up. The scripts
// act on an installation root of the test's own (DPKG_ROOT, as dpkg names
// it): nothing is installed or changed on the test machine.
#include "SkipForWant.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The result of one script run. exitCode stays -1 when the script timed out or did not exit
// normally; output holds standard output and error merged; calls has one entry for each line the
// stubs appended to the calls file in the state folder.
struct Run {
    int exitCode = -1;
    QString output;
    QStringList calls;
};

} // namespace

// Each test sets up the stub state and its own installation root under root_, runs one maintainer
// script through /bin/sh, then checks the exit code, the recorded stub calls and the owners and
// modes left behind.
class TestMaintainerScripts : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Folder of the stub tools, which runScript puts first on the scripts' PATH.
    QString stubs_;
    // Folder named by STUB_STATE: the stubs' marker files and their calls record live here, and
    // setState wipes it.
    QString state_;
    // Passed to the scripts as DPKG_ROOT, so they act on this tree and not on the machine's own
    // /etc.
    QString dpkgRoot_;

    // The /etc/rozpakuj the scripts see under DPKG_ROOT.
    QString settingsFolder() const { return dpkgRoot_ + QStringLiteral("/etc/rozpakuj"); }

    // "user:group mode" as ls shows them, or "link" to a folder of nobody's.
    void makeEntry(const QString& path, const QString& spec, bool folder) {
        // For "link", path becomes a symbolic link to a folder owned by uid and gid 65534, or, for
        // a file, to restore.conf inside that folder; that file is never created, so the file link
        // dangles.
        if (spec == QLatin1String("link")) {
            const QString target = root_.filePath(QStringLiteral("nobodys"));
            QVERIFY(QDir().mkpath(target));
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
            QVERIFY(QFile::link(folder ? target : target + QStringLiteral("/restore.conf"), path));
            return;
        }
        // Otherwise a real folder, or a one-line settings file, is created, and then the spec's
        // owner and mode are applied.
        if (folder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("server=\n");
        }
        // Part 0 is user:group, resolved by name; part 1 is read in base 8, so "2775" gives 02775
        // and keeps the setgid bit. An unknown user or group fails the test before chown.
        const QStringList parts = spec.split(u' ');
        const passwd* user = ::getpwnam(parts.at(0).section(u':', 0, 0).toLatin1().constData());
        const group* group = ::getgrnam(parts.at(0).section(u':', 1, 1).toLatin1().constData());
        QVERIFY(user && group);
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chown(name.constData(), user->pw_uid, group->gr_gid), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(parts.at(1).toUInt(nullptr, 8))), 0);
    }

    // The folder and settings file dpkg has unpacked; an empty `file`: none.
    void setSettingsFolder(const QString& folder, const QString& file = {}) {
        // Clears the previous row: a link left at the settings folder, the whole installation
        // root, and the link target folder. Each row then starts from an empty etc folder.
        QFile::remove(settingsFolder());
        QDir(dpkgRoot_).removeRecursively();
        QDir(root_.filePath(QStringLiteral("nobodys"))).removeRecursively();
        QVERIFY(QDir().mkpath(dpkgRoot_ + QStringLiteral("/etc")));
        // The folder is always made; the file only when a spec is given, so rows with an empty
        // file test a folder without restore.conf.
        makeEntry(settingsFolder(), folder, true);
        if (!file.isEmpty())
            makeEntry(settingsFolder() + QStringLiteral("/restore.conf"), file, false);
    }

    // lstat reports a link as "link" and not as its target. Otherwise the result is "user:group
    // mode", with the permission bits including setuid, setgid and sticky as four octal digits
    // (02775 gives "2775"), and "?" for an id with no name.
    static QString ownerAndMode(const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return QStringLiteral("missing");
        if (S_ISLNK(info.st_mode))
            return QStringLiteral("link");
        const passwd* user = ::getpwuid(info.st_uid);
        const group* group = ::getgrgid(info.st_gid);
        return QStringLiteral("%1:%2 %3")
            .arg(QString::fromLatin1(user ? user->pw_name : "?"),
                 QString::fromLatin1(group ? group->gr_name : "?"))
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }

    // Replaces the stub state with empty marker files named in present. The calls record goes too,
    // so a Run's calls come only from the script run after this.
    void setState(const QStringList& present) {
        QDir(state_).removeRecursively();
        QVERIFY(QDir().mkpath(state_));
        for (const QString& name : present) {
            QFile file(state_ + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    bool stateHas(const QString& name) const { return QFile::exists(state_ + u'/' + name); }

    // The environment starts empty, so only PATH, STUB_STATE and DPKG_ROOT reach the script.
    // Because stubs_ comes before /usr/bin and /bin, the stubs shadow the real tools.
    Run runScript(const QString& script, const QStringList& arguments) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), stubs_ + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("STUB_STATE"), state_);
        environment.insert(QStringLiteral("DPKG_ROOT"), dpkgRoot_);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The script path comes from the ROZPAKUJ_MAINTAINER_SCRIPTS build definition; the
        // arguments follow as dpkg passes them.
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral(ROZPAKUJ_MAINTAINER_SCRIPTS "/") + script} +
                          arguments);
        Run run;
        // After 30 seconds the script is killed, and the Run comes back with exitCode -1 and no
        // output or calls.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // A script that crashed counts as -1, so every check for exit code 0 fails on it.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAll());
        QFile calls(state_ + QStringLiteral("/calls"));
        // No calls file means no stub ran; calls then stays empty, which the refusal and
        // other-action tests compare with an empty list.
        if (calls.open(QIODevice::ReadOnly))
            run.calls = QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }

private Q_SLOTS:
    // Stops the whole run early if any of the three stubs is missing or not executable, naming
    // that tool in the message.
    void initTestCase() {
        QVERIFY(root_.isValid());
        // The stand-ins (stubs/) keep their state as files in the folder named
        // by STUB_STATE: "group" (the group exists), "system" (it is a system
        // group), "override" (the settings file has its mode override).
        stubs_ = QStringLiteral(ROZPAKUJ_STUBS);
        state_ = root_.filePath(QStringLiteral("state"));
        dpkgRoot_ = root_.filePath(QStringLiteral("dpkg-root"));
        for (const char* tool : {"getent", "addgroup", "dpkg-statoverride"})
            QVERIFY2(QFileInfo(stubs_ + u'/' + QLatin1String(tool)).isExecutable(), tool);
    }

    // Whatever was there before, configuring ends with the group and the
    // settings file's override in place, and never fails.
    void postinstConfigure_data() {
        // before lists the marker files present at the start; makesGroup and addsOverride say
        // whether the addgroup call and the statoverride add call must appear among the calls.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("makesGroup");
        QTest::addColumn<bool>("addsOverride");
        QTest::newRow("first install") << QStringList() << true << true;
        QTest::newRow("system group already there")
            << QStringList{QStringLiteral("group"), QStringLiteral("system")} << false << true;
        QTest::newRow("normal group made by hand (groupadd)")
            << QStringList{QStringLiteral("group")} << false << true;
        QTest::newRow("upgrade: group and override there")
            << QStringList{QStringLiteral("group"), QStringLiteral("system"),
                           QStringLiteral("override")}
            << false << false;
        QTest::newRow("override set by the administrator, group gone")
            << QStringList{QStringLiteral("override")} << true << false;
    }

    void postinstConfigure() {
        QFETCH(QStringList, before);
        QFETCH(bool, makesGroup);
        QFETCH(bool, addsOverride);
        // The script is run as root, as dpkg runs it; otherwise the row is skipped through
        // ROZPAKUJ_SKIP_FOR_WANT.
        if (::geteuid() != 0)
            ROZPAKUJ_SKIP_FOR_WANT("root, as dpkg runs the script");
        setState(before);
        // A settings file exists only when the row starts with an override, and it is given the
        // override's own owner and mode, root:root 0640.
        setSettingsFolder(QStringLiteral("root:root 0755"),
                          before.contains(QStringLiteral("override"))
                              ? QStringLiteral("root:root 0640")
                              : QString());
        const Run run = runScript(QStringLiteral("postinst"), {QStringLiteral("configure")});
        // On failure the message shows the script's output followed by its stub calls.
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.calls.join(u'\n')));
        if (makesGroup)
            QVERIFY(run.calls.contains(QStringLiteral("addgroup --system --quiet rozpakuj")));
        // A group that was there stays as it was: a normal one is not made a system one.
        QCOMPARE(stateHas(QStringLiteral("system")),
                 makesGroup || before.contains(QStringLiteral("system")));
        // The add call must appear exactly when the row expects it, so an override already in
        // place is not added a second time.
        QCOMPARE(
            run.calls.contains(QStringLiteral(
                "dpkg-statoverride --update --add root rozpakuj 0640 /etc/rozpakuj/restore.conf")),
            addsOverride);
        // Whatever the start, both markers must exist afterwards: the group, and the override on
        // the settings file.
        QVERIFY(stateHas(QStringLiteral("group")));
        QVERIFY(stateHas(QStringLiteral("override")));
    }

    // dpkg puts the settings file into whatever stood at /etc/rozpakuj. The
    // folder ends root:root 0755; one a user owns, a link, or a settings file
    // of a user's in it fails the install with a message saying why, before
    // the group or the file's override is touched.
    void postinstSettingsFolder_data() {
        // folder and file are specs for makeEntry, and an empty file means none.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        // An empty refusal means the install must succeed; otherwise it is the text expected after
        // "rozpakuj: " and the installation root.
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("folderAfter");
        const QString fixed = QStringLiteral("root:root 0755");
        QTest::newRow("root's, as it should be") << fixed << "root:root 0644"
                                                 << "" << fixed;
        // With no file here, the folder is still fixed, so a missing settings file is not a reason
        // to refuse.
        QTest::newRow("root's, writable by anyone: fixed") << "root:root 0777"
                                                           << ""
                                                           << "" << fixed;
        QTest::newRow("root's, of another group: fixed") << "root:daemon 2775"
                                                         << "root:root 0644"
                                                         << "" << fixed;
        QTest::newRow("a user's, writable by anyone") << "nobody:nogroup 0777"
                                                      << "root:root 0644"
                                                      << "/etc/rozpakuj belongs to the user nobody"
                                                      << "nobody:nogroup 0777";
        QTest::newRow("a user's") << "nobody:nogroup 0755"
                                  << ""
                                  << "/etc/rozpakuj belongs to the user nobody"
                                  << "nobody:nogroup 0755";
        QTest::newRow("a link to a user's folder") << "link"
                                                   << ""
                                                   << "/etc/rozpakuj is a symbolic link"
                                                   << "link";
        // The folder is fixed even though the install is refused because of the file inside it.
        QTest::newRow("root's, writable by anyone, a user's file in it")
            << "root:root 0777"
            << "nobody:nogroup 0644"
            << "/etc/rozpakuj/restore.conf belongs to the user nobody" << fixed;
        QTest::newRow("root's, the settings file a link")
            << fixed << "link"
            << "/etc/rozpakuj/restore.conf is a symbolic link" << fixed;
    }

    void postinstSettingsFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, refusal);
        QFETCH(QString, folderAfter);
        if (::geteuid() != 0)
            ROZPAKUJ_SKIP_FOR_WANT("root, as dpkg runs the script");
        setState({});
        setSettingsFolder(folder, file);
        // Taken before the run, so the later comparison shows the script never changes the
        // settings file's owner or mode, whether it fixes the folder or refuses.
        const QString fileBefore = ownerAndMode(settingsFolder() + QStringLiteral("/restore.conf"));
        const Run run = runScript(QStringLiteral("postinst"), {QStringLiteral("configure")});
        // Rows that pass end with root:root 0755; refused rows keep the folder exactly as it was,
        // a link included.
        QCOMPARE(ownerAndMode(settingsFolder()), folderAfter);
        QCOMPARE(ownerAndMode(settingsFolder() + QStringLiteral("/restore.conf")), fileBefore);
        // State began empty, so the override marker can only be there if the script added it.
        if (refusal.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.output));
            QVERIFY(stateHas(QStringLiteral("override")));
            return;
        }
        QVERIFY2(run.exitCode != 0, qPrintable(run.output));
        // The path in the message carries the DPKG_ROOT prefix, so the script names the entry it
        // actually checked.
        QVERIFY2(run.output.contains(QStringLiteral("rozpakuj: ") + dpkgRoot_ + refusal),
                 qPrintable(run.output));
        // No stub was called at all: the refusal comes before any lookup of the group or the
        // override.
        QCOMPARE(run.calls, QStringList());
    }

    // Only "configure" changes anything; the other calls dpkg makes leave all alone.
    void postinstOtherActions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("abort-upgrade")
            << QStringList{QStringLiteral("abort-upgrade"), QStringLiteral("1.0")};
        QTest::newRow("abort-remove") << QStringList{QStringLiteral("abort-remove")};
        QTest::newRow("triggered") << QStringList{QStringLiteral("triggered"), QStringLiteral("x")};
    }

    // No root check here, since these actions are expected to call nothing and change nothing.
    void postinstOtherActions() {
        QFETCH(QStringList, arguments);
        setState({});
        const Run run = runScript(QStringLiteral("postinst"), arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.calls, QStringList());
    }

    // Purge takes the override away and keeps the group (files elsewhere may
    // belong to it); remove keeps both. Neither fails when the override is gone.
    void postrm_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("overrideAfter");
        // installed is the state a finished configure leaves: the group exists, is a system group,
        // and the override is set.
        const QStringList installed{QStringLiteral("group"), QStringLiteral("system"),
                                    QStringLiteral("override")};
        QTest::newRow("purge") << QStringLiteral("purge") << installed << false;
        QTest::newRow("purge, override already gone")
            << QStringLiteral("purge")
            << QStringList{QStringLiteral("group"), QStringLiteral("system")} << false;
        QTest::newRow("remove") << QStringLiteral("remove") << installed << true;
    }

    void postrm() {
        QFETCH(QString, action);
        QFETCH(QStringList, before);
        QFETCH(bool, overrideAfter);
        // No settings folder is set up: postrm is judged only by its stub calls and the markers
        // they leave.
        setState(before);
        const Run run = runScript(QStringLiteral("postrm"), {action});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // The group marker has to survive every row, and no delgroup call may appear even once.
        QCOMPARE(stateHas(QStringLiteral("override")), overrideAfter);
        QVERIFY(stateHas(QStringLiteral("group")));
        for (const QString& call : run.calls)
            QVERIFY2(!call.startsWith(QStringLiteral("delgroup")), qPrintable(call));
    }
};

// No GUI is needed: the tests only start processes and look at files.
QTEST_GUILESS_MAIN(TestMaintainerScripts)
#include "tst_maintainerscripts.moc"
