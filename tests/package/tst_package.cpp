// The Debian packages, unpacked with dpkg-deb -x (never installed here): their
// files, modes and metadata, the shipped executables (stripped, hardened,
// their debug information in rozpakuj-dbgsym, the checksum stamped last), what
// the distribution's checkers say of them, and the unpacked program run as a
// normal user with an environment as empty as a menu start gives (the display,
// its login's folders), restoring on the route its settings file gives that user.
#include "FirebirdFixture.h"
#include "crashreport/ExecutableSelfTest.h"
#include "crashreport/FileChecksum.h"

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

#include <optional>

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
    QString debugDeb_;
    QString tree_;
    QString debugTree_;
    std::unique_ptr<FirebirdFixture> fixture_;
    int runs_ = 0;

    QString inTree(const QString& path) const { return tree_ + QLatin1Char('/') + path; }

    // Where the debug package keeps the debug information of an executable
    // (by its build ID); empty when it has none.
    QString debugFileOf(const QString& executable) const {
        const Result notes =
            run(QStringLiteral("readelf"), {QStringLiteral("--notes"), executable});
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]{2})([0-9a-f]+)"))
                .match(notes.output);
        if (!id.hasMatch())
            return {};
        return debugTree_ + QStringLiteral("/usr/lib/debug/.build-id/") + id.captured(1) + u'/' +
               id.captured(2) + QStringLiteral(".debug");
    }

    // The files cmake --install installs for one package.
    QMap<QString, mode_t> installed(const QString& component) {
        const QString staged = root_.filePath(QStringLiteral("staged-") + component);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), staged);
        // The install writes its list of files into the build folder; the
        // test leaves that folder as it found it.
        QFile manifest(QStringLiteral(ROZPAKUJ_BUILD_FOLDER "/install_manifest_") + component +
                       QStringLiteral(".txt"));
        std::optional<QByteArray> before;
        if (manifest.open(QIODevice::ReadOnly)) {
            before = manifest.readAll();
            manifest.close();
        }
        const Result result =
            run(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(ROZPAKUJ_BUILD_FOLDER),
                 QStringLiteral("--component"), component},
                environment);
        if (!before)
            manifest.remove();
        else if (manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
            manifest.write(*before);
        if (result.exitCode != 0)
            qWarning().noquote() << result.output;
        return filesBelow(staged);
    }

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
        const QStringList debugDebs =
            QDir(QStringLiteral(ROZPAKUJ_PACKAGE_FOLDER))
                .entryList({QStringLiteral("rozpakuj-dbgsym_" ROZPAKUJ_VERSION "_*.deb")},
                           QDir::Files);
        QVERIFY2(debugDebs.size() == 1, "the debug package is missing");
        debugDeb_ = QStringLiteral(ROZPAKUJ_PACKAGE_FOLDER "/") + debugDebs.first();
        tree_ = root_.filePath(QStringLiteral("tree"));
        debugTree_ = root_.filePath(QStringLiteral("debug-tree"));
        for (const auto& [deb, tree] : {std::pair{deb_, tree_}, std::pair{debugDeb_, debugTree_}}) {
            const Result unpacked =
                run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, tree});
            QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.output));
        }
    }

    void files_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("executable") << "usr/bin/rozpakuj" << 0755;
        QTest::newRow("crash helper, not a command")
            << "usr/libexec/rozpakuj/rozpakuj-crashhelper" << 0755;
        QTest::newRow("engine child, not a command")
            << "usr/libexec/rozpakuj/rozpakuj-engine" << 0755;
        QTest::newRow("settings, not for every user") << "etc/rozpakuj/restore.conf" << 0640;
        QTest::newRow("desktop entry") << "usr/share/applications/rozpakuj.desktop" << 0644;
        QTest::newRow("metainfo") << "usr/share/metainfo/invalid.rozpakuj.rozpakuj.metainfo.xml"
                                  << 0644;
        QTest::newRow("archives' MIME type") << "usr/share/mime/packages/rozpakuj.xml" << 0644;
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

    // Each package holds exactly what `cmake --install` installs for it,
    // every executable included, with the same modes; the only command is
    // the program itself.
    void holdsWhatTheInstallInstalls() {
        const QMap<QString, mode_t> program = installed(QStringLiteral("rozpakuj"));
        QVERIFY(program.contains(QStringLiteral("usr/bin/rozpakuj")));
        QCOMPARE(filesBelow(tree_), program);
        const QMap<QString, mode_t> debug = installed(QStringLiteral("dbgsym"));
        QVERIFY(!debug.isEmpty());
        QCOMPARE(filesBelow(debugTree_), debug);
        QCOMPARE(QDir(inTree(QStringLiteral("usr/bin"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("rozpakuj")});
    }

    // Shipped as built: our own step (split, strip, stamp) runs right after
    // linking; nothing changes them afterwards (no run path edited).
    void executablesAsMadeByTheInstallStep_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("made");
        QTest::newRow("program") << QStringLiteral("usr/bin/rozpakuj")
                                 << QStringLiteral(ROZPAKUJ_BUILT_EXECUTABLE);
        QTest::newRow("crash helper") << QStringLiteral("usr/libexec/rozpakuj/rozpakuj-crashhelper")
                                      << QStringLiteral(ROZPAKUJ_BUILT_CRASH_HELPER);
        QTest::newRow("engine child") << QStringLiteral("usr/libexec/rozpakuj/rozpakuj-engine")
                                      << QStringLiteral(ROZPAKUJ_BUILT_ENGINE_CHILD);
    }

    void executablesAsMadeByTheInstallStep() {
        QFETCH(QString, path);
        QFETCH(QString, made);
        QFile shipped(inTree(path));
        QFile step(made);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QVERIFY(step.open(QIODevice::ReadOnly));
        QVERIFY2(shipped.readAll() == step.readAll(), "the packaged executable differs");
    }

    // As the distribution ships binaries: no symbol table or debug sections
    // (a small compressed symbol table instead, for function names), a link
    // to the debug file, which the debug package holds under the build-id;
    // and hardened: position-independent, read-only relocations bound at
    // start, stack protector and fortified functions in use.
    void executablesStrippedAndHardened_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << QStringLiteral("usr/bin/rozpakuj");
        QTest::newRow("crash helper")
            << QStringLiteral("usr/libexec/rozpakuj/rozpakuj-crashhelper");
        QTest::newRow("engine child") << QStringLiteral("usr/libexec/rozpakuj/rozpakuj-engine");
    }

    void executablesStrippedAndHardened() {
        QFETCH(QString, path);
        REQUIRE_TOOL("readelf");
        const QString file = inTree(path);
        const Result sections =
            run(QStringLiteral("readelf"), {QStringLiteral("-W"), QStringLiteral("-S"), file});
        QCOMPARE(sections.exitCode, 0);
        QVERIFY2(!sections.output.contains(QStringLiteral(" .symtab ")), "symbol table left");
        QVERIFY2(!sections.output.contains(QStringLiteral(" .debug_")), "debug sections left");
        QVERIFY(sections.output.contains(QStringLiteral(" .gnu_debugdata ")));
        QVERIFY(sections.output.contains(QStringLiteral(" .gnu_debuglink ")));

        const QString debugFile = debugFileOf(file);
        QVERIFY2(!debugFile.isEmpty(), "no build ID");
        QVERIFY2(QFileInfo(debugFile).isFile(), qPrintable(debugFile));
        QCOMPARE(int(modeOf(debugFile)), 0644);
        const Result debugSections =
            run(QStringLiteral("readelf"), {QStringLiteral("-W"), QStringLiteral("-S"), debugFile});
        QVERIFY(debugSections.output.contains(QStringLiteral(" .debug_info ")));
        QVERIFY(debugSections.output.contains(QStringLiteral(" .debug_line ")));
        QVERIFY(debugSections.output.contains(QStringLiteral(" .symtab ")));

        const Result header = run(QStringLiteral("readelf"),
                                  {QStringLiteral("-W"), QStringLiteral("-h"), QStringLiteral("-l"),
                                   QStringLiteral("-d"), QStringLiteral("--dyn-syms"), file});
        QVERIFY2(
            header.output.contains(QStringLiteral("DYN (Position-Independent Executable file)")),
            "not position-independent");
        QVERIFY2(header.output.contains(QStringLiteral("GNU_RELRO")), "no RELRO");
        QVERIFY2(header.output.contains(QRegularExpression(QStringLiteral("FLAGS_1.*\\bNOW\\b"))),
                 "no immediate binding (-z now)");
        QVERIFY2(header.output.contains(QStringLiteral("__stack_chk_fail")), "no stack protector");
        QVERIFY2(header.output.contains(
                     QRegularExpression(QStringLiteral("__\\w+_chk\\b(?<!__stack_chk)"))),
                 "no fortified functions");
    }

    // Every function in the shipped program is named as its full debug
    // information names it (the build's, found beside the built program):
    // with the debug package, function, file and line alike; without it, the
    // function from the small symbol table.
    void symbolisedLikeTheUnstrippedBuild_data() {
        QTest::addColumn<bool>("debugPackage");
        QTest::newRow("with the debug package") << true;
        QTest::newRow("without it") << false;
    }

    void symbolisedLikeTheUnstrippedBuild() {
        QFETCH(bool, debugPackage);
        REQUIRE_TOOL("nm");
        const QString full = QFileInfo(QStringLiteral(ROZPAKUJ_BUILT_EXECUTABLE)).absolutePath() +
                             QStringLiteral("/.debug/rozpakuj.debug");
        QVERIFY2(QFileInfo(full).isFile(), qPrintable(full));
        const Result symbols =
            run(QStringLiteral("nm"), {QStringLiteral("-C"), QStringLiteral("-S"),
                                       QStringLiteral("--defined-only"), full});
        QCOMPARE(symbols.exitCode, 0);
        QByteArray addresses;
        for (const QString& line : symbols.output.split(u'\n')) {
            // address size type name: the middle of each function in the
            // executable, template instances and inline functions (weak) too
            const QStringList parts = line.split(u' ');
            if (parts.size() < 4 || (parts[2].toLower() != u"t" && parts[2] != u"W"))
                continue;
            const qulonglong start = parts[0].toULongLong(nullptr, 16);
            const qulonglong size = parts[1].toULongLong(nullptr, 16);
            addresses += QByteArray::number(start + size / 2, 16) + '\n';
        }
        QVERIFY(addresses.count('\n') > 100);

        auto symbolise = [&](const QString& file, const QString& debugFolder) {
            QProcess probe;
            probe.start(QStringLiteral(ROZPAKUJ_SYMBOLIZE_PROBE), {file, debugFolder});
            probe.write(addresses);
            probe.closeWriteChannel();
            probe.waitForFinished(120000);
            return QString::fromUtf8(probe.readAllStandardOutput())
                .split(u'\n', Qt::SkipEmptyParts);
        };
        const QString noDebug = root_.filePath(QStringLiteral("no-debug"));
        QDir().mkpath(noDebug);
        const QStringList expected = symbolise(full, noDebug);
        const QStringList actual =
            symbolise(inTree(QStringLiteral("usr/bin/rozpakuj")),
                      debugPackage ? debugTree_ + QStringLiteral("/usr/lib/debug") : noDebug);
        QCOMPARE(actual.size(), expected.size());
        // Frames the unstripped build names with a line (split-off cold parts
        // of functions have none there either).
        int reference = 0;
        int named = 0;
        int withLine = 0;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QStringList want = expected[i].split(u'\t');
            const QStringList got = actual[i].split(u'\t');
            QCOMPARE(got.size(), 3);
            QVERIFY2(!want[1].isEmpty(), qPrintable(expected[i]));
            named += got[1] == want[1];
            if (want[2].isEmpty())
                continue;
            ++reference;
            withLine += got[2] == want[2];
        }
        qInfo("%s: %d of %lld functions named as unstripped; %d of the %d with a file "
              "and line there have the same",
              debugPackage ? "with the debug package" : "without it", named, expected.size(),
              withLine, reference);
        QCOMPARE(named, int(expected.size()));
        QVERIFY(reference > 100);
        QCOMPARE(withLine, debugPackage ? reference : 0);
    }

    // Debuggers find the source of every function from the root of the
    // source tree: the debug information names each file relative to it
    // ("./app/Program.cpp"), or absolutely for the system's headers, never
    // through the build folder the compiler worked in ("./build/./app/...").
    void debugInformationNamesFilesFromTheSourceTree_data() {
        executablesStrippedAndHardened_data();
    }

    void debugInformationNamesFilesFromTheSourceTree() {
        QFETCH(QString, path);
        REQUIRE_TOOL("readelf");
        REQUIRE_TOOL("nm");
        REQUIRE_TOOL("addr2line");
        const QString debugFile = debugFileOf(inTree(path));
        QVERIFY2(!debugFile.isEmpty(), "no build ID");
        const Result symbols =
            run(QStringLiteral("nm"), {QStringLiteral("--defined-only"), debugFile});
        QCOMPARE(symbols.exitCode, 0);
        QStringList addresses;
        for (const QString& line : symbols.output.split(u'\n')) {
            const QStringList parts = line.split(u' ');
            if (parts.size() == 3 && parts[1].toLower() == u"t")
                addresses << QStringLiteral("0x") + parts[0];
        }
        QVERIFY(addresses.size() > 50);
        const Result lines = run(QStringLiteral("addr2line"),
                                 QStringList{QStringLiteral("-e"), debugFile} + addresses);
        QCOMPARE(lines.exitCode, 0);
        QSet<QString> files;
        for (const QString& line : lines.output.split(u'\n', Qt::SkipEmptyParts)) {
            const QString file = line.section(u':', 0, -2);
            if (!file.isEmpty() && file != u"??")
                files.insert(file);
        }
        QVERIFY(files.size() > 10);
        const QDir sourceTree(QStringLiteral(ROZPAKUJ_SOURCE_FOLDER));
        const QDir buildTree(QStringLiteral(ROZPAKUJ_BUILD_FOLDER));
        for (const QString& file : std::as_const(files)) {
            // A bare name: the toolchain's start-up code, or addr2line's reading
            // of a line table's file 0 (it leaves that entry's folder out).
            if (!file.contains(u'/'))
                continue;
            QVERIFY2(!file.startsWith(QLatin1String("../")), qPrintable(file));
            // A file the build made may read from the build folder (a compiler
            // launcher such as ccache hands those over relative to it).
            QVERIFY2(QFileInfo::exists(sourceTree.filePath(file)) ||
                         QFileInfo::exists(buildTree.filePath(file)),
                     qPrintable(file));
        }
        QVERIFY2(files.contains(QStringLiteral("./core/Exception.cpp")) ||
                     files.contains(QStringLiteral("././core/Exception.cpp")),
                 qPrintable(QStringList(files.values()).join(u'\n')));
    }

    // The start-up self-test passes on the shipped program and fails on any
    // copy changed after the package was made.
    void selfTestOfTheShippedProgram_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("passes");
        QTest::newRow("as shipped") << QString() << true;
        QTest::newRow("one byte of code changed") << QStringLiteral("byte") << false;
        QTest::newRow("debug link removed") << QStringLiteral("debuglink") << false;
        QTest::newRow("small symbol table removed") << QStringLiteral("debugdata") << false;
        QTest::newRow("comment section added") << QStringLiteral("add") << false;
    }

    void selfTestOfTheShippedProgram() {
        QFETCH(QString, change);
        QFETCH(bool, passes);
        REQUIRE_TOOL("objcopy");
        const QString shipped = inTree(QStringLiteral("usr/bin/rozpakuj"));
        // What the running program would have loaded: the stamp in the shipped file.
        QFile original(shipped);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const auto field = rozpakuj::errorreport::FileChecksum::locateField(original);
        QVERIFY(field);
        const auto stamped = rozpakuj::errorreport::FileChecksum::storedValue(original, *field);
        QVERIFY(stamped && *stamped != 0);
        original.close();

        const QString copy = root_.filePath(QStringLiteral("changed-rozpakuj"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(shipped, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        const QStringList objcopy =
            change == u"debuglink" ? QStringList{QStringLiteral("--remove-section=.gnu_debuglink")}
            : change == u"debugdata"
                ? QStringList{QStringLiteral("--remove-section=.gnu_debugdata")}
            : change == u"add"
                ? QStringList{QStringLiteral("--add-section"),
                              QStringLiteral(".comment=") +
                                  QStringLiteral(ROZPAKUJ_BUILD_FOLDER "/CMakeCache.txt")}
                : QStringList();
        if (!objcopy.isEmpty()) {
            const Result changed = run(QStringLiteral("objcopy"), objcopy + QStringList{copy});
            QVERIFY2(changed.exitCode == 0, qPrintable(changed.output));
        }
        if (change == u"byte") {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(file.size() / 3));
            char byte = 0;
            QVERIFY(file.getChar(&byte));
            QVERIFY(file.seek(file.size() / 3));
            QVERIFY(file.putChar(char(byte ^ 0x5a)));
        }
        QCOMPARE(rozpakuj::errorreport::ExecutableSelfTest::passes(copy, *stamped), passes);
    }

    // The distribution's size goals for the package without its debug symbols.
    void sizes() {
        const qint64 debBytes = QFileInfo(deb_).size();
        const Result field = run(QStringLiteral("dpkg-deb"),
                                 {QStringLiteral("-f"), deb_, QStringLiteral("Installed-Size")});
        QCOMPARE(field.exitCode, 0);
        const qint64 installedKiB = field.output.trimmed().toLongLong();
        qint64 treeBytes = 0;
        for (QDirIterator it(tree_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            treeBytes += QFileInfo(it.next()).size();
        qInfo("package %.2f MB (goal <= 2), installed %.2f MB by its Installed-Size, %.2f MB of "
              "files (goal <= 4); debug package %.2f MB",
              debBytes / 1048576.0, installedKiB / 1024.0, treeBytes / 1048576.0,
              QFileInfo(debugDeb_).size() / 1048576.0);
        QVERIFY(installedKiB > 0);
        QVERIFY(debBytes <= 2 * 1024 * 1024);
        QVERIFY(installedKiB <= 4 * 1024);
        QVERIFY(treeBytes <= 4 * 1024 * 1024);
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
              "libqt6widgets6", "libqt6dbus6", "libcapstone4", "libdw1", "libminizip1", "libudev1",
              "shared-mime-info", "libfile-mimeinfo-perl", "desktop-file-utils"})
            QVERIFY2(depends.contains(QLatin1String(package)), package);
        // Each package named once, whether named by hand or found by dpkg-shlibdeps.
        QStringList repeated = depends;
        repeated.removeDuplicates();
        for (const QString& package : std::as_const(repeated))
            QVERIFY2(depends.count(package) == 1, qPrintable(fields.output));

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
        // Strictly too (the addresses are on a placeholder domain: not fetched).
        const Result pedantic = run(
            QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
             inTree(QStringLiteral("usr/share/metainfo/invalid.rozpakuj.rozpakuj.metainfo.xml"))});
        QVERIFY2(pedantic.exitCode == 0, qPrintable(pedantic.output));
        // Both packages, as strictly as the distribution looks (pedantic tags
        // shown, errors and warnings failing).
        for (const QString& deb : {deb_, debugDeb_}) {
            const Result lintian = run(QStringLiteral("lintian"),
                                       {QStringLiteral("--pedantic"), QStringLiteral("--fail-on"),
                                        QStringLiteral("error,warning"), deb});
            QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
            for (const QString& line : lintian.output.split(u'\n', Qt::SkipEmptyParts))
                QVERIFY2(!line.startsWith(QStringLiteral("E: ")) &&
                             !line.startsWith(QStringLiteral("W: ")),
                         qPrintable(line));
        }
        // The only override is the settings file's mode.
        QFile overrides(inTree(QStringLiteral("usr/share/lintian/overrides/rozpakuj")));
        QVERIFY(overrides.open(QIODevice::ReadOnly));
        QStringList tags;
        for (const QByteArray& line : overrides.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                tags.append(QString::fromUtf8(line));
        QCOMPARE(tags,
                 QStringList{QStringLiteral(
                     "rozpakuj: non-standard-file-perm 0640 != 0644 [etc/rozpakuj/restore.conf]")});
        QVERIFY(!QFileInfo::exists(debugTree_ + QStringLiteral("/usr/share/lintian")));
    }

    // What a desktop makes of the package's MIME type and menu entry, with the
    // databases the distribution's triggers build from them (here in a data
    // folder of the test's, in front of the system's): the archive's type by
    // its name in either case or, nameless, by its first bytes; files of other
    // types keep theirs; the program opens the archives.
    void archivesOpenWithTheProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("type");
        const QByteArray header("\x00\x02\x04\x0a\x00\x00\x00\x04", 8);
        const QString ours = QStringLiteral("application/x-firebird-backup");
        QTest::newRow("kopia.fbk") << "kopia.fbk" << header << ours;
        QTest::newRow("KOPIA.FBK") << "KOPIA.FBK" << header << ours;
        QTest::newRow("kopia.GBK") << "kopia.GBK" << header << ours;
        QTest::newRow("no name to go by") << "kopia" << header << ours;
        QTest::newRow("packed: its packing's type")
            << "kopia.fbk.gz" << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10)
            << "application/gzip";
        QTest::newRow("another type keeps its own")
            << "obraz.png" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "image/png";
    }
    void archivesOpenWithTheProgram() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, type);
        for (const char* tool :
             {"xdg-mime", "mimetype", "update-mime-database", "update-desktop-database"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                ROZPAKUJ_SKIP_FOR_WANT(QStringLiteral("%1 is not installed (scripts/packages.txt "
                                                      "lists its package)")
                                           .arg(QLatin1String(tool)));
        }
        const QString data = root_.filePath(QStringLiteral("xdg-data"));
        if (!QFileInfo::exists(data)) {
            QVERIFY(QDir().mkpath(data + QStringLiteral("/mime/packages")));
            QVERIFY(QDir().mkpath(data + QStringLiteral("/applications")));
            QVERIFY(QFile::copy(inTree(QStringLiteral("usr/share/mime/packages/rozpakuj.xml")),
                                data + QStringLiteral("/mime/packages/rozpakuj.xml")));
            QVERIFY(QFile::copy(inTree(QStringLiteral("usr/share/applications/rozpakuj.desktop")),
                                data + QStringLiteral("/applications/rozpakuj.desktop")));
            const Result mime =
                run(QStringLiteral("update-mime-database"), {data + QStringLiteral("/mime")});
            QVERIFY2(mime.exitCode == 0, qPrintable(mime.output));
            const Result entries = run(QStringLiteral("update-desktop-database"),
                                       {data + QStringLiteral("/applications")});
            QVERIFY2(entries.exitCode == 0, qPrintable(entries.output));
        }
        const QString file = root_.filePath(name);
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(content);
        written.close();

        // No desktop of its own named: xdg-mime's generic way, which a menu
        // outside the big desktops uses too.
        QProcessEnvironment environment;
        for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), data + QStringLiteral(":/usr/share"));
        // xdg-utils asks the session bus which desktop runs; none is started for it.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        const Result filetype =
            run(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("filetype"), file}, environment);
        QCOMPARE(filetype.output.trimmed(), type);
        if (type != u"application/x-firebird-backup")
            return;
        const Result opener =
            run(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), type}, environment);
        QCOMPARE(opener.output.trimmed(), QStringLiteral("rozpakuj.desktop"));
    }

    // The unpacked program as a normal user ("nobody"), started like a menu
    // entry starts it: nothing in the environment but the display and the
    // folders of a login (home, runtime and temporary folder). Its
    // settings file (beside it, as the installed one would be) names the local
    // server and is readable by one group only: a member restores through the
    // server; anybody else is told so and restores nothing (an empty owner).
    void restoresAsANormalUser_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("groupMember");
        QTest::addColumn<QString>("owner");
        QTest::newRow("server named, outside the group: nothing restored")
            << QStringLiteral("localhost") << false << QString();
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

        // The folders a login gives the user, made here so that the run
        // writes nowhere else (the suite removes them): the home folder, which
        // the server's user must write into too, the runtime folder and the
        // temporary folder, the user's alone.
        const QString account = root_.filePath(QStringLiteral("user-%1").arg(++runs_));
        const QString home = account + QStringLiteral("/home");
        const QString runtime = account + QStringLiteral("/runtime");
        const QString temporary = account + QStringLiteral("/tmp");
        for (const auto& [folder, mode] :
             {std::pair{home, 0777}, std::pair{runtime, 0700}, std::pair{temporary, 0700}}) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), uid, gid), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        }
        const QString target = home + QStringLiteral("/odtworzona.fdb");
        const QString job = home + QStringLiteral("/job.txt");
        QFile jobFile(job);
        QVERIFY(jobFile.open(QIODevice::WriteOnly));
        jobFile.write(
            (fixture_->archive() + QLatin1Char('\n') + target + QLatin1Char('\n')).toUtf8());
        jobFile.close();

        QProcessEnvironment login;
        login.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        login.insert(QStringLiteral("HOME"), home);
        login.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        login.insert(QStringLiteral("TMPDIR"), temporary);
        const QString groups = groupMember ? QStringLiteral("--groups=%1").arg(settingsGroup)
                                           : QStringLiteral("--clear-groups");
        const Result result =
            run(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                 groups, QStringLiteral("--"), inTree(QStringLiteral("usr/bin/rozpakuj")),
                 QStringLiteral("-plugin"), QStringLiteral("rozpakujdriver:") + job},
                login, home);
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        if (owner.isEmpty()) {
            QVERIFY2(result.output.contains(
                         QStringLiteral("box\tOperacja niedostępna\tNie można odczytać pliku "
                                        "ustawień programu: brak uprawnień; czytać go mogą "
                                        "tylko: root i członkowie grupy „%1”")
                             .arg(settingsGroup)),
                     qPrintable(result.output));
            QVERIFY2(result.output.contains(settingsFile), qPrintable(result.output));
            QVERIFY(!QFileInfo::exists(target));
            return;
        }
        QVERIFY2(
            result.output.contains(QStringLiteral("box\tInformacja\tZakończono rozpakowywanie")),
            qPrintable(result.output));
        QVERIFY(QFileInfo(target).isFile());
        const passwd* ownerAccount = ::getpwnam(owner.toLatin1().constData());
        QVERIFY(ownerAccount);
        QCOMPARE(ownerOf(target), ownerAccount->pw_uid);
        if (owner == QLatin1String("firebird"))
            QCOMPARE(fixture_->countRows(target), FirebirdFixture::SourceRows);
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
