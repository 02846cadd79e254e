/*
 * Finds how far a process has read a file by matching the file's device and inode against the
 * /proc/<pid>/fd links and reading pos from the matching fdinfo entry. The constructor stats the
 * file once; position() tries the remembered descriptor first and rescans every descriptor only
 * when that one no longer matches.
 */
#include "OpenFilePosition.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace rozpakuj {

OpenFilePosition::OpenFilePosition(qint64 pid, const QString& file, const QString& procRoot)
    : processFolder_(QStringLiteral("%1/%2").arg(procRoot).arg(pid)) {
    struct stat info {};
    // Only a regular file counts; otherwise known_ stays false and position() always returns
    // nothing.
    if (::stat(QFile::encodeName(file).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        device_ = quint64(info.st_dev);
        inode_ = quint64(info.st_ino);
        size_ = qint64(info.st_size);
        known_ = true;
    }
}

bool OpenFilePosition::isTheFile(const QString& descriptor) const {
    // stat() through the descriptor's link reaches the open file itself.
    struct stat info {};
    const QString link = processFolder_ + QStringLiteral("/fd/") + descriptor;
    return ::stat(QFile::encodeName(link).constData(), &info) == 0 &&
           quint64(info.st_dev) == device_ && quint64(info.st_ino) == inode_;
}

std::optional<qint64> OpenFilePosition::offsetOf(const QString& descriptor) const {
    QFile info(processFolder_ + QStringLiteral("/fdinfo/") + descriptor);
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pos:\t<offset>" is the first line.
    const QByteArray first = info.readLine().trimmed();
    if (!first.startsWith("pos:"))
        return std::nullopt;
    bool ok = false;
    // mid(4) skips "pos:"; "pos:\t1048576" yields 1048576.
    const qint64 offset = first.mid(4).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(offset) : std::nullopt;
}

std::optional<qint64> OpenFilePosition::position() {
    if (!known_)
        return std::nullopt;
    // Checked again by inode, since a descriptor number may have been closed and reused for
    // another file.
    if (!descriptor_.isEmpty() && isTheFile(descriptor_)) {
        if (const std::optional<qint64> offset = offsetOf(descriptor_))
            return offset;
    }
    descriptor_.clear();
    const QStringList descriptors =
        QDir(processFolder_ + QStringLiteral("/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& descriptor : descriptors) {
        if (!isTheFile(descriptor))
            continue;
        if (const std::optional<qint64> offset = offsetOf(descriptor)) {
            descriptor_ = descriptor;
            return offset;
        }
    }
    return std::nullopt;
}

} // namespace rozpakuj
