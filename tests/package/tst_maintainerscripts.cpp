// The package's maintainer scripts, run here with stand-ins for the tools they
// call (getent, addgroup, dpkg-statoverride) first on PATH: each stand-in
// records its call and answers from the state the case sets up. Nothing is
// installed or changed on the test machine.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int exitCode = -1;
    QString output;
    QStringList calls;
};

} // namespace

class TestMaintainerScripts : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString stubs_;
    QString state_;

    void setState(const QStringList& present) {
        QDir(state_).removeRecursively();
        QVERIFY(QDir().mkpath(state_));
        for (const QString& name : present) {
            QFile file(state_ + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    bool stateHas(const QString& name) const { return QFile::exists(state_ + u'/' + name); }

    Run runScript(const QString& script, const QStringList& arguments) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), stubs_ + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("STUB_STATE"), state_);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral(ROZPAKUJ_MAINTAINER_SCRIPTS "/") + script} +
                          arguments);
        Run run;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = QString::fromUtf8(process.readAll());
        QFile calls(state_ + QStringLiteral("/calls"));
        if (calls.open(QIODevice::ReadOnly))
            run.calls = QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return run;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(root_.isValid());
        // The stand-ins (stubs/) keep their state as files in the folder named
        // by STUB_STATE: "group" (the group exists), "system" (it is a system
        // group), "override" (the settings file has its mode override).
        stubs_ = QStringLiteral(ROZPAKUJ_STUBS);
        state_ = root_.filePath(QStringLiteral("state"));
        for (const char* tool : {"getent", "addgroup", "dpkg-statoverride"})
            QVERIFY2(QFileInfo(stubs_ + u'/' + QLatin1String(tool)).isExecutable(), tool);
    }

    // Whatever was there before, configuring ends with the group and the
    // settings file's override in place, and never fails.
    void postinstConfigure_data() {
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
        setState(before);
        const Run run = runScript(QStringLiteral("postinst"), {QStringLiteral("configure")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.calls.join(u'\n')));
        if (makesGroup)
            QVERIFY(run.calls.contains(QStringLiteral("addgroup --system --quiet rozpakuj")));
        // A group that was there stays as it was: a normal one is not made a system one.
        QCOMPARE(stateHas(QStringLiteral("system")),
                 makesGroup || before.contains(QStringLiteral("system")));
        QCOMPARE(
            run.calls.contains(QStringLiteral(
                "dpkg-statoverride --update --add root rozpakuj 0640 /etc/rozpakuj/restore.conf")),
            addsOverride);
        QVERIFY(stateHas(QStringLiteral("group")));
        QVERIFY(stateHas(QStringLiteral("override")));
    }

    // Only "configure" changes anything; the other calls dpkg makes leave all alone.
    void postinstOtherActions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("abort-upgrade")
            << QStringList{QStringLiteral("abort-upgrade"), QStringLiteral("1.0")};
        QTest::newRow("abort-remove") << QStringList{QStringLiteral("abort-remove")};
        QTest::newRow("triggered") << QStringList{QStringLiteral("triggered"), QStringLiteral("x")};
    }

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
        setState(before);
        const Run run = runScript(QStringLiteral("postrm"), {action});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(stateHas(QStringLiteral("override")), overrideAfter);
        QVERIFY(stateHas(QStringLiteral("group")));
        for (const QString& call : run.calls)
            QVERIFY2(!call.startsWith(QStringLiteral("delgroup")), qPrintable(call));
    }
};

QTEST_GUILESS_MAIN(TestMaintainerScripts)
#include "tst_maintainerscripts.moc"
