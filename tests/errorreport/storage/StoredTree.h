#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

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

} // namespace rozpakuj::errorreport::testing
