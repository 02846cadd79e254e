#include "EmbeddedEngine.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozpakuj::EmbeddedEngine {

std::optional<QString> prepareLockFolder(const QString& runtimeFolder) {
    if (qEnvironmentVariableIsSet(LockVariable))
        return qEnvironmentVariable(LockVariable);

    // Qt makes a private runtime folder under the temporary folder when the
    // session has none (a program started with an empty environment).
    const QString base = runtimeFolder.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                             : runtimeFolder;
    if (base.isEmpty())
        return std::nullopt;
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
