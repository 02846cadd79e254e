// The engine child's private root: what it holds, and the lock folders it is
// never made in because someone else could change what the engine reads.
#include "EngineConfiguration.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj;

namespace {

// Succeeds only if the file opens and every byte is written, so a short write counts as a failure
// that the caller's QVERIFY reports.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// An unreadable or missing file yields an empty array, so comparing it with expected content fails
// instead of throwing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns false when chmod fails, so callers can wrap it in QVERIFY.
bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// lchown changes the entry itself without following a link, so a link can be given away while its
// target is left alone; it needs root, which is why rows that call it are skipped otherwise.
bool giveToNobody(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

// Where the lock folder is, and who could change it.
enum class Place {
    // Each value is turned into a real setup by the switch in lockFolderPlaces; whether prepare
    // should accept it is given per row in lockFolderPlaces_data.
    PrivateFolder,
    InStickySharedFolder,
    ThroughALink,
    WritableByOthers,
    InFolderOthersMayWrite,
    OfAnotherUser,
    LinkToAnotherUsersFolder,
    RootFolderOfAnotherUser,
};

} // namespace

// Lets Place be used as a QTest data column.
Q_DECLARE_METATYPE(Place)

class TestEngineConfiguration : public QObject {
    Q_OBJECT

private:
    // Every folder and file the tests make lives under this temporary folder.
    QTemporaryDir dir_;
    // Set once in initTestCase and passed as the system root to every prepare call, so a test that
    // changes a file in it must put it back.
    QString system_;
    // Numbers the folders freshFolder makes, e.g. "lock-1", then "lock-2", so no two tests share
    // one.
    int next_ = 0;

    // A stand-in for the system's Firebird root.
    bool makeSystemRoot() {
        // The chain of && stops at the first step that fails, and the whole result is false.
        system_ = dir_.filePath(QStringLiteral("system"));
        return QDir().mkpath(system_ + QStringLiteral("/plugins")) &&
               QDir().mkpath(system_ + QStringLiteral("/intl")) &&
               writeFile(system_ + QStringLiteral("/firebird.conf"), "DatabaseAccess = Full\n") &&
               writeFile(system_ + QStringLiteral("/plugins.conf"), "# plugins\n") &&
               writeFile(system_ + QStringLiteral("/firebird.msg"), "messages") &&
               writeFile(system_ + QStringLiteral("/plugins/libEngine12.so"), "engine") &&
               writeFile(system_ + QStringLiteral("/intl/fbintl.conf"), "# intl\n") &&
               writeFile(system_ + QStringLiteral("/intl/libfbintl.so"), "character sets");
    }

    QString freshFolder(const QString& name) {
        // With next_ at 2, name "chosen" gives "chosen-3".
        const QString folder = dir_.filePath(QStringLiteral("%1-%2").arg(name).arg(++next_));
        // Mode 0700 makes the folder private to us, the baseline prepare accepts; an empty string
        // on failure lets callers check with isEmpty.
        return QDir().mkpath(folder) && setMode(folder, 0700) ? folder : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(makeSystemRoot());
    }

    // Runs before each test, giving the root variable a known value so that a refused prepare can
    // be shown to have left it alone.
    void init() { qputenv(EngineConfiguration::RootVariable, "/the/environment's"); }

    void rootHoldsOurSettingsAndTheSystemsFiles() {
        // With the variable unset, the root's configuration includes the system's file.
        qunsetenv(EngineConfiguration::RootVariable);
        const QString lock = freshFolder(QStringLiteral("lock"));
        const std::optional<QString> root = EngineConfiguration::prepare(lock, system_);
        QVERIFY(root);
        // The root sits in the lock folder's canonical path, under RootFolderName.
        QCOMPARE(*root, QFileInfo(lock).canonicalFilePath() + QLatin1Char('/') +
                            EngineConfiguration::RootFolderName);
        QCOMPARE(qEnvironmentVariable(EngineConfiguration::RootVariable), *root);
        // lstat does not follow links, so the root must itself be a folder, mode 0700, owned by
        // the effective user.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(*root).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(info.st_uid, ::geteuid());

        // The engine keeps the first value of a setting: ours come before the
        // system's file, which still supplies the rest.
        const QByteArray conf = readFile(*root + QStringLiteral("/firebird.conf"));
        // Our settings must come before the include, since the engine keeps the first value it
        // reads.
        QVERIFY2(conf.contains(EngineConfiguration::settings()), conf.constData());
        QVERIFY2(conf.endsWith("\ninclude " + QFile::encodeName(system_) + "/firebird.conf\n"),
                 conf.constData());
        QVERIFY2(conf.indexOf(EngineConfiguration::settings()) < conf.indexOf("include "),
                 conf.constData());

        // These files and folders are reached through links to the system's copies.
        for (const QString& linked :
             {QStringLiteral("plugins.conf"), QStringLiteral("plugins"),
              QStringLiteral("firebird.msg"), QStringLiteral("intl/fbintl.conf")})
            QCOMPARE(QFileInfo(*root + QLatin1Char('/') + linked).symLinkTarget(),
                     system_ + QLatin1Char('/') + linked);
        const QFileInfo module(*root + QStringLiteral("/intl/libfbintl.so"));
        QVERIFY2(!module.isSymLink(), "the engine refuses a character-set module through a link");
        QCOMPARE(readFile(module.filePath()), QByteArray("character sets"));
    }

    // The configuration the user chose for the client library still counts
    // in the child (a test's that sends the request to a server, say), but
    // never one in the current folder.
    void includedConfiguration_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("theUsers");
        QTest::newRow("none chosen") << QString() << false;
        QTest::newRow("a folder chosen") << QStringLiteral("chosen") << true;
        QTest::newRow("the current folder, relatively") << QStringLiteral(".") << false;
    }

    void includedConfiguration() {
        QFETCH(QString, environment);
        QFETCH(bool, theUsers);
        const QString chosen = freshFolder(QStringLiteral("chosen"));
        QVERIFY(writeFile(chosen + QStringLiteral("/firebird.conf"), "Providers = Remote\n"));
        const QString here = QDir::currentPath();
        // The chosen folder becomes current, so "." would resolve to a folder that does hold a
        // firebird.conf; the "." row still expects the system's.
        QVERIFY(QDir::setCurrent(chosen));
        if (environment.isEmpty())
            qunsetenv(EngineConfiguration::RootVariable);
        else
            qputenv(
                EngineConfiguration::RootVariable,
                QFile::encodeName(environment == QLatin1String("chosen") ? chosen : environment));
        const std::optional<QString> root =
            EngineConfiguration::prepare(freshFolder(QStringLiteral("lock")), system_);
        // Goes back before any QVERIFY, because a failing QVERIFY returns and would leave the
        // current folder changed for later tests.
        QVERIFY(QDir::setCurrent(here));
        QVERIFY(root);
        const QByteArray conf = readFile(*root + QStringLiteral("/firebird.conf"));
        QVERIFY2(conf.endsWith("\ninclude " + QFile::encodeName(theUsers ? chosen : system_) +
                               "/firebird.conf\n"),
                 conf.constData());
    }

    // A later start brings the root up to date: a file changed there is ours
    // again, a character-set module the system replaced is copied anew.
    void laterStartRenewsTheRoot() {
        const QString lock = freshFolder(QStringLiteral("lock"));
        const std::optional<QString> root = EngineConfiguration::prepare(lock, system_);
        QVERIFY(root);
        const QString module = system_ + QStringLiteral("/intl/libfbintl.so");
        // Stands for the system replacing its module; the copy in the root must follow on the next
        // start.
        QVERIFY(writeFile(module, "newer character sets"));
        // Both the changed file and the loosened mode below must be undone by the next prepare.
        QVERIFY(writeFile(*root + QStringLiteral("/firebird.conf"), "DatabaseAccess = None\n"));
        QVERIFY(setMode(*root, 0755));

        // A later start on the same lock folder gives the same root path.
        QCOMPARE(EngineConfiguration::prepare(lock, system_), root);
        QVERIFY(readFile(*root + QStringLiteral("/firebird.conf"))
                    .startsWith("# Made by rozpakuj-engine"));
        QCOMPARE(readFile(*root + QStringLiteral("/intl/libfbintl.so")),
                 QByteArray("newer character sets"));
        QCOMPARE(QFileInfo(*root).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        // Hidden and system entries count on the root's side, so the root may hold nothing but
        // what the system root's top level has.
        QCOMPARE(QDir(*root).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                       QDir::NoDotAndDotDot),
                 QDir(system_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
        // Puts the shared system module back for the tests that follow.
        QVERIFY(writeFile(module, "character sets"));
    }

    void lockFolderPlaces_data() {
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("accepted");
        // Rows needing root are skipped when the test runs as another user.
        QTest::addColumn<bool>("needsRoot");
        QTest::newRow("private folder") << Place::PrivateFolder << true << false;
        QTest::newRow("in a sticky folder all may write")
            << Place::InStickySharedFolder << true << false;
        QTest::newRow("reached through a link") << Place::ThroughALink << true << false;
        QTest::newRow("writable by others") << Place::WritableByOthers << false << false;
        QTest::newRow("in a folder others may write, not sticky")
            << Place::InFolderOthersMayWrite << false << false;
        QTest::newRow("of another user") << Place::OfAnotherUser << false << true;
        QTest::newRow("link to another user's folder")
            << Place::LinkToAnotherUsersFolder << false << true;
        QTest::newRow("root folder made by another user")
            << Place::RootFolderOfAnotherUser << false << true;
    }

    void lockFolderPlaces() {
        QFETCH(Place, place);
        QFETCH(bool, accepted);
        QFETCH(bool, needsRoot);
        if (needsRoot && ::geteuid() != 0)
            QSKIP("making a folder of another user's needs root");

        // Private to start with; each case below alters only what it names.
        QString lock = freshFolder(QStringLiteral("lock"));
        QVERIFY(!lock.isEmpty());
        switch (place) {
        case Place::PrivateFolder:
            break;
        case Place::InStickySharedFolder:
        case Place::InFolderOthersMayWrite:
            // Only the parent's mode differs between the two places: 01777 adds the sticky bit to
            // 0777, and the lock folder inside stays private in both.
            QVERIFY(setMode(lock, place == Place::InStickySharedFolder ? 01777 : 0777));
            lock += QStringLiteral("/lock");
            QVERIFY(QDir().mkdir(lock));
            QVERIFY(setMode(lock, 0700));
            break;
        // A link pointing at a private folder of ours is still accepted.
        case Place::ThroughALink: {
            const QString link = lock + QStringLiteral("-link");
            QVERIFY(QFile::link(lock, link));
            lock = link;
            break;
        }
        case Place::WritableByOthers:
            QVERIFY(setMode(lock, 0777));
            break;
        case Place::OfAnotherUser:
            QVERIFY(giveToNobody(lock));
            break;
        case Place::LinkToAnotherUsersFolder: {
            QVERIFY(giveToNobody(lock));
            // The link lives in a private folder of ours, but what it reaches belongs to someone
            // else, and that is refused.
            const QString link = freshFolder(QStringLiteral("mine")) + QStringLiteral("/lock");
            QVERIFY(QFile::link(lock, link));
            lock = link;
            break;
        }
        // The lock folder stays ours; only the root inside it is given away below.
        case Place::RootFolderOfAnotherUser:
            break;
        }
        // What someone else would have the engine read.
        const QString planted = QFileInfo(lock).canonicalFilePath() + QLatin1Char('/') +
                                EngineConfiguration::RootFolderName;
        // The canonical path resolves any link, so the planted root sits in the folder prepare
        // will really use.
        QVERIFY(QDir().mkpath(planted));
        QVERIFY(writeFile(planted + QStringLiteral("/firebird.conf"), "DatabaseAccess = None\n"));
        if (place == Place::RootFolderOfAnotherUser) {
            QVERIFY(giveToNobody(planted + QStringLiteral("/firebird.conf")));
            QVERIFY(giveToNobody(planted));
        }

        const std::optional<QString> root = EngineConfiguration::prepare(lock, system_);
        if (accepted) {
            // When accepted, prepare takes over the existing root and rewrites its configuration.
            QCOMPARE(root, std::optional<QString>(planted));
            QCOMPARE(qEnvironmentVariable(EngineConfiguration::RootVariable), planted);
            QVERIFY(readFile(planted + QStringLiteral("/firebird.conf"))
                        .startsWith("# Made by rozpakuj-engine"));
        } else {
            // When refused, nothing is returned, the variable keeps the value init gave it and the
            // planted file is unchanged.
            QCOMPARE(root, std::nullopt);
            QCOMPARE(qEnvironmentVariable(EngineConfiguration::RootVariable),
                     QStringLiteral("/the/environment's"));
            QCOMPARE(readFile(planted + QStringLiteral("/firebird.conf")),
                     QByteArray("DatabaseAccess = None\n"));
        }
    }

    // A system root that does not exist gives no root and leaves the variable as init set it.
    void missingSystemRootLeavesTheEnvironmentAlone() {
        const QString lock = freshFolder(QStringLiteral("lock"));
        QCOMPARE(EngineConfiguration::prepare(lock, dir_.filePath(QStringLiteral("no-such"))),
                 std::nullopt);
        QCOMPARE(qEnvironmentVariable(EngineConfiguration::RootVariable),
                 QStringLiteral("/the/environment's"));
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestEngineConfiguration)
#include "tst_restore_engine_configuration.moc"
