/*
 * Helpers that decide where a file may be kept. They check folder rights with the kernel, exclude
 * /usr, and find or create a subfolder under the user's application data location.
 */
#include "storage/StorageFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace rozpakuj::errorreport {

// Creating a file needs both write and search rights on the folder, so W_OK and X_OK are both
// required.
bool StorageFolder::isWritableFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // access() asks the kernel, which knows about read-only mounts and root's rights.
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// cleanPath makes "/usr/../home" fall outside /usr. The trailing slash keeps "/usrlocal" out. A
// relative path is resolved against the current folder.
bool StorageFolder::isInstalledProgramFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean == QLatin1String("/usr") || clean.startsWith(QLatin1String("/usr/"));
}

bool StorageFolder::maySaveIn(const QString& folder) {
    return !isInstalledProgramFolder(folder) && isWritableFolder(folder);
}

// cleanPath drops doubled or trailing slashes, so an empty subfolder gives the base itself.
QString StorageFolder::userDataPath(const QString& subfolder) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base.isEmpty() ? QString() : QDir::cleanPath(base + u'/' + subfolder);
}

// mkpath creates missing parents and also succeeds when the folder already exists.
std::optional<QString> StorageFolder::userDataFolder(const QString& subfolder) {
    const QString folder = userDataPath(subfolder);
    if (folder.isEmpty())
        return std::nullopt;
    if (!QDir().mkpath(folder) || !isWritableFolder(folder))
        return std::nullopt;
    return folder;
}

} // namespace rozpakuj::errorreport
