/*
 * Confirms that a descriptor is an anonymous pipe whose other end another process holds for
 * reading. It matches the descriptor's device and inode against each entry in that process's /proc
 * fd folder, then checks that entry's access mode in fdinfo. Every failure returns false and, when
 * asked, leaves a reason in the caller's string.
 */
#include "AnswerPipe.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace rozpakuj::crashhelper::AnswerPipe {

namespace {

bool fail(QString* whyNot, const QString& why) {
    if (whyNot)
        *whyNot = why;
    return false;
}

// The access mode in /proc/<pid>/fdinfo/<fd> ("flags:\t0100000", octal).
int accessMode(const QString& fdinfo) {
    QFile file(fdinfo);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        // The flags field is octal, so "0100000" parses as 32768; masking with O_ACCMODE then
        // leaves 0, which is O_RDONLY.
        const int flags = line.mid(6).trimmed().toInt(&ok, 8);
        return ok ? (flags & O_ACCMODE) : -1;
    }
    return -1;
}

} // namespace

bool readBy(int pid, int fd, QString* whyNot) {
    struct stat own {};
    char link[64] = {};
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    // Only an anonymous pipe: a named one can be opened by anyone its
    // folder lets in, next to a reader that never meant to answer.
    if (::fstat(fd, &own) != 0 || !S_ISFIFO(own.st_mode) ||
        ::readlink(self.constData(), link, sizeof link - 1) < 0 ||
        std::strncmp(link, "pipe:", 5) != 0)
        return fail(whyNot, QStringLiteral("descriptor %1 is not an answer pipe").arg(fd));
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QDir fds(proc + QStringLiteral("fd"));
    if (!fds.isReadable())
        return fail(whyNot,
                    QStringLiteral("the descriptors of process %1 cannot be read").arg(pid));
    for (const QString& name :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat theirs {};
        if (::stat(QFile::encodeName(fds.filePath(name)).constData(), &theirs) != 0)
            continue;
        // Both ends of a pipe share one device and inode, so the match alone could be the other
        // process's own write end; requiring O_RDONLY skips that.
        if (theirs.st_dev == own.st_dev && theirs.st_ino == own.st_ino &&
            accessMode(proc + QStringLiteral("fdinfo/") + name) == O_RDONLY)
            return true;
    }
    return fail(
        whyNot,
        QStringLiteral("process %1 does not hold the other end of the answer pipe").arg(pid));
}

} // namespace rozpakuj::crashhelper::AnswerPipe
