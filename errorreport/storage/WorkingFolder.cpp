#include "storage/WorkingFolder.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace rozpakuj::errorreport {

namespace {

QString tempRootOr(const QString& tempRoot) {
    return tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
}

// A folder that only we can reach: a real directory, ours, no group/other rights.
bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString makeTemp(const QString& pattern) {
    QByteArray buffer = QFile::encodeName(pattern);
    if (::mkdtemp(buffer.data()) == nullptr) // mkdtemp creates it with mode 0700
        throw EOSError(errno, QString::fromLocal8Bit(std::strerror(errno)));
    return QFile::decodeName(buffer);
}

// "work-<pid>-XXXXXX" of a process that still runs and is not this one: a
// second instance of the program at work. A reused pid only delays the cleanup.
bool belongsToAnotherRunningInstance(const QString& name) {
    const QStringList parts = name.split(u'-');
    if (parts.size() != 3 || parts[0] != u"work")
        return false;
    bool ok = false;
    const pid_t pid = parts[1].toInt(&ok);
    if (!ok || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

QString WorkingFolder::userParent(const QString& tempRoot) {
    const QString parent = tempRootOr(tempRoot) + QStringLiteral("/rozpakuj-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(parent);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(native) ? parent : QString();
}

WorkingFolder::WorkingFolder(const QString& tempRoot) {
    const QString parent = userParent(tempRoot);
    path_ = parent.isEmpty() ? makeTemp(tempRootOr(tempRoot) +
                                        QStringLiteral("/rozpakuj-%1-XXXXXX").arg(::geteuid()))
                             : makeTemp(parent + QStringLiteral("/work-%1-XXXXXX").arg(::getpid()));
}

WorkingFolder::~WorkingFolder() {
    // removeRecursively() does not follow symlinks out of the folder.
    QDir(path_).removeRecursively();
}

void WorkingFolder::removeLeftovers(const QString& tempRoot) {
    const QString parent = userParent(tempRoot);
    if (parent.isEmpty())
        return;
    QDir dir(parent);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (belongsToAnotherRunningInstance(entry.fileName()))
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

} // namespace rozpakuj::errorreport
