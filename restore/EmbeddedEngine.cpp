#include "EmbeddedEngine.h"

#include "core/FolderRemovedAtEnd.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rozpakuj::EmbeddedEngine {
namespace {

// A lock folder made for this run alone, removed (with the engine's files in
// it) at every orderly end of the program: here at a normal one, by
// FolderRemovedAtEnd at a signal's or endProcess's.
class PrivateFolder {
public:
    ~PrivateFolder() { FolderRemovedAtEnd::removeNow(); }
    void take(const QByteArray& path) { FolderRemovedAtEnd::set(path.constData()); }
};

std::optional<QString> makePrivateFolder() {
    static PrivateFolder made;
    QByteArray pattern = QFile::encodeName(
        QDir(QDir::tempPath()).filePath(QStringLiteral("rozpakuj-firebird-lock-XXXXXX")));
    // mkdtemp makes the folder 0700 under a name nobody can take first.
    if (!::mkdtemp(pattern.data()))
        return std::nullopt;
    made.take(pattern);
    qputenv(LockVariable, pattern);
    return QFile::decodeName(pattern);
}

} // namespace

std::optional<QString> prepareLockFolder(const QString& runtimeFolder) {
    if (qEnvironmentVariableIsSet(LockVariable))
        return qEnvironmentVariable(LockVariable);

    // Qt makes a private runtime folder under the temporary folder when the
    // session has none (a program started with an empty environment).
    const QString base = runtimeFolder.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                             : runtimeFolder;
    // Empty when another user made Qt's fallback folder first
    // (/tmp/runtime-<user>): Qt refuses it, and so do we.
    if (base.isEmpty())
        return makePrivateFolder();
    const QString folder = QDir(base).filePath(QStringLiteral("rozpakuj-firebird-lock"));
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    // An existing name must be a folder of this user's, not a link planted there.
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return std::nullopt;
    qputenv(LockVariable, encoded);
    return folder;
}

} // namespace rozpakuj::EmbeddedEngine
