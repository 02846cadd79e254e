// The Debian package, unpacked with dpkg-deb -x (never installed here): its
// files, modes and metadata, what the distribution's checkers say of it, and
// the unpacked program run as a normal user with an empty environment apart
// from the display, restoring on the route its settings file gives that user.
#include "FirebirdFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using rozpakuj::test::FirebirdFixture;

namespace {

struct Result {
    int exitCode = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
           const QString& folder = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAll())};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAll())};
}

// A missing tool fails the test under CI, where nothing may be skipped.
#define REQUIRE_TOOL(name)                                                                         \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty())                        \
            ROZPAKUJ_SKIP_FOR_WANT(name " is not installed (scripts/packages.txt lists it)");      \
    } while (false)

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

uid_t ownerOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

// Every file below `root`, as paths relative to it, with their modes.
QMap<QString, mode_t> filesBelow(const QString& root) {
    QMap<QString, mode_t> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), modeOf(path));
    }
    return files;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString deb_;
    QString tree_;
    std::unique_ptr<FirebirdFixture> fixture_;
    int runs_ = 0;

    QString inTree(const QString& path) const { return tree_ + QLatin1Char('/') + path; }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(root_.isValid());
        // The unprivileged user of the run tests walks through this folder.
        QVERIFY(::chmod(QFile::encodeName(root_.path()).constData(), 0755) == 0);
        const QStringList debs =
            QDir(QStringLiteral(ROZPAKUJ_PACKAGE_FOLDER))
                .entryList({QStringLiteral("rozpakuj_" ROZPAKUJ_VERSION "_*.deb")}, QDir::Files);
        QVERIFY2(debs.size() == 1, "build the package first (the package_build test does)");
        deb_ = QStringLiteral(ROZPAKUJ_PACKAGE_FOLDER "/") + debs.first();
        tree_ = root_.filePath(QStringLiteral("tree"));
        const Result unpacked =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, tree_});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.output));
    }

    void files_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("executable") << "usr/bin/rozpakuj" << 0755;
        QTest::newRow("settings, not for every user") << "etc/rozpakuj/restore.conf" << 0640;
        QTest::newRow("desktop entry") << "usr/share/applications/rozpakuj.desktop" << 0644;
        QTest::newRow("metainfo") << "usr/share/metainfo/invalid.rozpakuj.rozpakuj.metainfo.xml"
                                  << 0644;
        QTest::newRow("changelog") << "usr/share/doc/rozpakuj/changelog.gz" << 0644;
        QTest::newRow("copyright") << "usr/share/doc/rozpakuj/copyright" << 0644;
        QTest::newRow("manual page") << "usr/share/man/man1/rozpakuj.1.gz" << 0644;
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            QTest::addRow("icon %d", size)
                << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/rozpakuj.png").arg(size)
                << 0644;
        }
    }

    void files() {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QVERIFY2(QFileInfo(inTree(path)).isFile(), qPrintable(path));
        QCOMPARE(int(modeOf(inTree(path))), mode);
        const QRegularExpressionMatch icon =
            QRegularExpression(QStringLiteral("hicolor/(\\d+)x")).match(path);
        if (icon.hasMatch()) {
            const QImage image(inTree(path));
            QCOMPARE(image.width(), icon.captured(1).toInt());
            QCOMPARE(image.height(), icon.captured(1).toInt());
        }
    }

    // The package holds exactly what `cmake --install` installs, every
    // executable included, with the same modes.
    void holdsWhatTheInstallInstalls() {
        const QString staged = root_.filePath(QStringLiteral("staged"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), staged);
        const Result installed =
            run(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(ROZPAKUJ_BUILD_FOLDER)}, environment);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
        QMap<QString, mode_t> expected = filesBelow(staged);
        QVERIFY(expected.contains(QStringLiteral("usr/bin/rozpakuj")));
        QCOMPARE(filesBelow(tree_), expected);
    }

    // Shipped as built: not stripped, no run path edited; the report's source
    // lines need the debug information.
    void executableAsBuilt() {
        QFile shipped(inTree(QStringLiteral("usr/bin/rozpakuj")));
        QFile built(QStringLiteral(ROZPAKUJ_BUILT_EXECUTABLE));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY2(shipped.readAll() == built.readAll(), "the packaged executable differs");
    }

    void control() {
        const Result fields =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-f"), deb_, QStringLiteral("Package"), QStringLiteral("Depends")});
        QCOMPARE(fields.exitCode, 0);
        QVERIFY(fields.output.startsWith(QStringLiteral("Package: rozpakuj\n")));
        QStringList depends;
        for (const QString& item :
             fields.output.section(QStringLiteral("Depends:"), 1).split(QLatin1Char(',')))
            depends.append(item.trimmed().section(QLatin1Char(' '), 0, 0));
        // Loaded at run time (no linker sees them), then found by dpkg-shlibdeps.
        for (const char* package :
             {"libfbclient2", "firebird3.0-server-core", "qt6-qpa-plugins", "libxcursor1",
              "fonts-wine", "fonts-liberation", "qt6-translations-l10n", "xdg-utils", "adduser",
              "libqt6widgets6", "libqt6dbus6", "libcapstone4", "libdw1", "libminizip1", "libudev1"})
            QVERIFY2(depends.contains(QLatin1String(package)), package);

        const Result conffiles = run(QStringLiteral("dpkg-deb"),
                                     {QStringLiteral("-I"), deb_, QStringLiteral("conffiles")});
        QCOMPARE(conffiles.output.trimmed(), QStringLiteral("/etc/rozpakuj/restore.conf"));
    }

    void checkers() {
        REQUIRE_TOOL("desktop-file-validate");
        REQUIRE_TOOL("appstreamcli");
        REQUIRE_TOOL("lintian");
        const Result desktop =
            run(QStringLiteral("desktop-file-validate"),
                {inTree(QStringLiteral("usr/share/applications/rozpakuj.desktop"))});
        QVERIFY2(desktop.exitCode == 0, qPrintable(desktop.output));
        // The whole tree: the metainfo, and the desktop entry it launches.
        const Result metainfo =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), tree_});
        QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.output));
        const Result lintian = run(QStringLiteral("lintian"),
                                   {QStringLiteral("--fail-on"), QStringLiteral("error"), deb_});
        QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
        QVERIFY2(!lintian.output.contains(QStringLiteral("\nE: ")) &&
                     !lintian.output.startsWith(QStringLiteral("E: ")),
                 qPrintable(lintian.output));
    }

    // The unpacked program as a normal user ("nobody"), started like a menu
    // entry starts it: nothing in the environment but the display. Its
    // settings file (beside it, as the installed one would be) names the local
    // server and is readable by one group only: a member restores through the
    // server, anybody else on the embedded engine.
    void restoresAsANormalUser_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("groupMember");
        QTest::addColumn<QString>("owner");
        QTest::newRow("server named, outside the group: embedded")
            << QStringLiteral("localhost") << false << QStringLiteral("nobody");
        QTest::newRow("server named, group member: the server")
            << QStringLiteral("localhost") << true << QStringLiteral("firebird");
        QTest::newRow("no server named, group member: embedded")
            << QString() << true << QStringLiteral("nobody");
    }

    void restoresAsANormalUser() {
        QFETCH(QString, server);
        QFETCH(bool, groupMember);
        QFETCH(QString, owner);
        if (::geteuid() != 0)
            ROZPAKUJ_SKIP_FOR_WANT("needs root to start the program as another user");
        REQUIRE_TOOL("setpriv");
        if (!fixture_)
            fixture_ = std::make_unique<FirebirdFixture>(FirebirdFixture::Route::Server);
        ROZPAKUJ_REQUIRE_FIXTURE(*fixture_);

        const passwd* user = ::getpwnam("nobody");
        QVERIFY(user);
        const uid_t uid = user->pw_uid;
        const gid_t gid = user->pw_gid;
        const passwd* ownerAccount = ::getpwnam(owner.toLatin1().constData());
        QVERIFY(ownerAccount);
        const uid_t expectedOwner = ownerAccount->pw_uid;
        // A group of no one's, standing for the package's "rozpakuj".
        gid_t settingsGroup = 64000;
        while (::getgrgid(settingsGroup))
            ++settingsGroup;

        QFile packaged(inTree(QStringLiteral("etc/rozpakuj/restore.conf")));
        QVERIFY(packaged.open(QIODevice::ReadOnly));
        QByteArray settings = packaged.readAll();
        QVERIFY(settings.contains("\nserver=\n"));
        settings.replace("\nserver=\n", "\nserver=" + server.toUtf8() + '\n');
        const QString settingsFile = inTree(QStringLiteral("usr/bin/rozpakuj-restore.conf"));
        QFile beside(settingsFile);
        QVERIFY(beside.open(QIODevice::WriteOnly | QIODevice::Truncate));
        beside.write(settings);
        beside.close();
        QCOMPARE(::chown(QFile::encodeName(settingsFile).constData(), 0, settingsGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(settingsFile).constData(), 0640), 0);

        const QString generic = inTree(QStringLiteral("usr/bin/generic"));
        QDir().mkpath(generic);
        const QString driver = generic + QStringLiteral("/librozpakuj_driver.so");
        QFile::remove(driver);
        QVERIFY(QFile::copy(QStringLiteral(ROZPAKUJ_DRIVER), driver));

        // The user's own folder; the server's user must write into it too.
        const QString home = root_.filePath(QStringLiteral("home-%1").arg(++runs_));
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), uid, gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(home).constData(), 0777), 0);
        const QString target = home + QStringLiteral("/odtworzona.fdb");
        const QString job = home + QStringLiteral("/job.txt");
        QFile jobFile(job);
        QVERIFY(jobFile.open(QIODevice::WriteOnly));
        jobFile.write(
            (fixture_->archive() + QLatin1Char('\n') + target + QLatin1Char('\n')).toUtf8());
        jobFile.close();

        QProcessEnvironment display;
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString groups = groupMember ? QStringLiteral("--groups=%1").arg(settingsGroup)
                                           : QStringLiteral("--clear-groups");
        const Result result =
            run(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                 groups, QStringLiteral("--"), inTree(QStringLiteral("usr/bin/rozpakuj")),
                 QStringLiteral("-plugin"), QStringLiteral("rozpakujdriver:") + job},
                display, home);
        QVERIFY2(
            result.output.contains(QStringLiteral("box\tInformacja\tZakończono rozpakowywanie")),
            qPrintable(result.output));
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(ownerOf(target), expectedOwner);
        if (owner == QLatin1String("firebird"))
            QCOMPARE(fixture_->countRows(target), FirebirdFixture::SourceRows);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
