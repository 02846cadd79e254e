#pragma once

#include "SkipForWant.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// Every entry below a folder, as it stands, without following a link: its kind, owner, mode
// and content (a link's target, a file's bytes). Two snapshots compare equal when nothing
// below the folder changed.
namespace rozpakuj::errorreport::testing {

struct Entry {
    QString kind;
    uid_t owner = 0;
    mode_t mode = 0;
    QByteArray content;
    friend bool operator==(const Entry&, const Entry&) = default;
};

using Tree = QMap<QString, Entry>;

inline Tree snapshot(const QString& root) {
    Tree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry e{.kind = {}, .owner = st.st_uid, .mode = st.st_mode & 07777, .content = {}};
        if (S_ISLNK(st.st_mode)) {
            e.kind = QStringLiteral("link");
            e.content = QFile::encodeName(QFileInfo(path).symLinkTarget());
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = QStringLiteral("folder");
        } else if (S_ISREG(st.st_mode)) {
            e.kind = QStringLiteral("file");
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                e.content = f.readAll();
        } else {
            e.kind = QStringLiteral("other");
        }
        tree.insert(QDir(root).relativeFilePath(path), e);
    }
    return tree;
}

// `tree` without our file `name` (relative to the snapshot's root) and its lock, and with
// what was set aside in its place ("<name>.damaged-<time>", and what lies below it) under the
// one name "<name> (set aside)": the view in which nothing else may differ.
inline Tree outsideOurFile(const Tree& tree, const QString& name) {
    static const QRegularExpression Aside(QStringLiteral("\\.damaged-[0-9_-]+"));
    Tree out;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        QString key = it.key();
        if (key == name || key == name + QStringLiteral(".lock"))
            continue;
        if (key.startsWith(name + QStringLiteral(".damaged-"))) {
            key.replace(Aside, QStringLiteral(" (set aside)"));
        }
        out.insert(key, it.value());
    }
    return out;
}

// What stood in our file's place before, moved under the set-aside name: how the tree
// outside our file must look after a non-file was set aside.
inline Tree withOursSetAside(const Tree& before, const QString& name) {
    Tree out;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QString key = it.key();
        if (key == name || key.startsWith(name + u'/'))
            key.replace(0, name.size(), name + QStringLiteral(" (set aside)"));
        if (key == name + QStringLiteral(".lock"))
            continue;
        out.insert(key, it.value());
    }
    return out;
}

// The skip returns from where it is written: a function of its own, for the helpers below.
inline void skipForWant(const QString& reason) {
    ROZPAKUJ_SKIP_FOR_WANT(reason);
}

// A hostile case of a stored file: below a temporary root, our file `name` in "bin" and other
// programs' files in "outside". A row's set-up puts something in our file's place or beside
// it and notes what the write must then do; each suite derives the scene its file needs.
struct HostileScene {
    // `fallbackSubfolder`: where in the user's data folder our file goes when it cannot stay.
    HostileScene(QString rootFolder, QString fileName, const QString& fallbackSubfolder)
        : root(std::move(rootFolder)), name(std::move(fileName)),
          fallback(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' +
                   fallbackSubfolder + u'/' + QFileInfo(name).fileName()) {}
    HostileScene(const HostileScene&) = delete;
    HostileScene& operator=(const HostileScene&) = delete;
    virtual ~HostileScene() = default;

    [[nodiscard]] QString ours() const { return path(name); }
    [[nodiscard]] QString path(const QString& relative) const { return root + u'/' + relative; }
    // Stores one report in our file the suite's way, as an earlier run did.
    virtual void writeEarlier() = 0;

    const QString root;
    const QString name;
    const QString fallback;
    // Noted by the set-up:
    bool setAside = false;          // what stood in our file's place is set aside whole
    QStringList goneOutside;        // our stale files the write removes
    std::optional<mode_t> keptMode; // our file is another user's, with this mode, and stays so
    bool lockTaken = false;         // no lock can be made beside our file
    QString cannotRun;              // why the case cannot run on this machine
};

// The scene's folders, and no file of ours left in the fallback by an earlier case.
inline void prepare(const HostileScene& scene) {
    QVERIFY(QDir(scene.root).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(scene.root).mkpath(QStringLiteral("outside")));
    QFile::remove(scene.fallback);
}

// Puts the row's set-up in place; a case that cannot run here is skipped. The case goes on
// only when this returns true.
template <class Scene, class SetUp>
[[nodiscard]] bool setUpOrSkip(Scene& scene, const SetUp& setUp) {
    setUp(scene);
    if (!scene.cannotRun.isEmpty())
        skipForWant(scene.cannotRun);
    return scene.cannotRun.isEmpty() && !QTest::currentTestFailed();
}

// How the tree outside our file must look after the write, from how it looked before.
inline Tree outsideAfterWrite(const HostileScene& scene, const Tree& before) {
    Tree outside =
        outsideOurFile(scene.setAside ? withOursSetAside(before, scene.name) : before, scene.name);
    for (const QString& gone : scene.goneOutside)
        outside.remove(gone);
    return outside;
}

// Another user's file stays theirs, with its mode.
inline void checkOwnerKept(const HostileScene& scene, const Tree& after) {
    if (!scene.keptMode)
        return;
    QCOMPARE(after.value(scene.name).owner, uid_t(65534));
    QCOMPARE(after.value(scene.name).mode, *scene.keptMode);
}

// The set-ups both stored files meet alike, one per row.
namespace hostile {

// A link in our file's place to `target`, relative to "bin".
inline auto linkTo(const QString& target) {
    return [target](HostileScene& scene) {
        QVERIFY(QFile::link(target, scene.ours()));
        scene.setAside = true;
    };
}

// Another program's folder, not empty, in our file's place.
inline void folderInPlace(HostileScene& scene) {
    QVERIFY(QDir(scene.root).mkpath(scene.name + QStringLiteral("/cudze")));
    QFile f(scene.ours() + QStringLiteral("/cudze/plik"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    scene.setAside = true;
}

inline void fifoInPlace(HostileScene& scene) {
    QCOMPARE(::mkfifo(QFile::encodeName(scene.ours()).constData(), 0600), 0);
    scene.setAside = true;
}

// Our file's name given to another program's file `other` (relative to the root) as well.
inline auto secondNameOf(const QString& other) {
    return [other](HostileScene& scene) {
        QCOMPARE(::link(QFile::encodeName(scene.path(other)).constData(),
                        QFile::encodeName(scene.ours()).constData()),
                 0);
        scene.setAside = true;
    };
}

// Our earlier file given to another user, with `mode`.
inline auto anotherOwner(mode_t mode) {
    return [mode](HostileScene& scene) {
        if (::geteuid() != 0) {
            scene.cannotRun = QStringLiteral("only root can give a file to another user");
            return;
        }
        scene.writeEarlier();
        QCOMPARE(::chown(QFile::encodeName(scene.ours()).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(scene.ours()).constData(), mode), 0);
        scene.keptMode = mode;
    };
}

// A rewrite killed before its end left its temporary `<name><suffix>` holding `bytes`.
inline auto killedRewrite(const QString& suffix, const QByteArray& bytes) {
    return [suffix, bytes](HostileScene& scene) {
        scene.writeEarlier();
        QFile f(scene.ours() + suffix);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        scene.goneOutside << scene.name + suffix;
    };
}

// A folder where the lock beside our earlier file would go.
inline void lockCannotBeMade(HostileScene& scene) {
    scene.writeEarlier();
    QVERIFY(QDir(scene.root).mkpath(scene.name + QStringLiteral(".lock")));
    scene.lockTaken = true;
}

} // namespace hostile

// What the stored files' hostile cases make differently in the rows they share.
template <class SetUp> struct SharedRows {
    QString otherFile;   // another program's file in "outside", of which our name is made a second
    QString missingFile; // a name in "outside" that nothing has, for a link to point to
    mode_t earlierMode;  // the mode another user gave our earlier file
    QString tempSuffix;  // a temporary of a rewrite: our name with this after it
    QByteArray tempBytes;
    SetUp userTextWithBoundaryLine;   // user text that looks like where a report starts
    SetUp concurrentWriterDuringSend; // another instance writes while a mail is on its way
};

// The rows of hostile cases both stored files meet, in the column "setUp" of `SetUp`.
template <class SetUp> void addSharedRows(const SharedRows<SetUp>& rows) {
    using namespace hostile;
    QTest::newRow("link to nothing")
        << SetUp(linkTo(QStringLiteral("../outside/") + rows.missingFile));
    QTest::newRow("a folder in its place") << SetUp(folderInPlace);
    QTest::newRow("a second name of another file")
        << SetUp(secondNameOf(QStringLiteral("outside/") + rows.otherFile));
    QTest::newRow("another owner") << SetUp(anotherOwner(rows.earlierMode));
    QTest::newRow("a killed rewrite") << SetUp(killedRewrite(rows.tempSuffix, rows.tempBytes));
    QTest::newRow("user text with a boundary line") << rows.userTextWithBoundaryLine;
    QTest::newRow("a concurrent writer during a send") << rows.concurrentWriterDuringSend;
    QTest::newRow("no lock beside the executable") << SetUp(lockCannotBeMade);
}

} // namespace rozpakuj::errorreport::testing
