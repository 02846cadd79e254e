#include "storage/LockedRewrite.h"

#include "storage/Log.h"

#include "core/RetryOnInterrupt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rozpakuj::errorreport {

namespace {

const QString TempInfix = QStringLiteral(".new-");
const QString AsideInfix = QStringLiteral(".damaged-");

enum class Found {
    Nothing, // no file of that name
    Plain,   // a regular file with this one name, opened
    Foreign, // a link, a folder, a device, a file with other names: never opened for use
    Failed,  // there, but not to be opened by us (rights, read-only file system, ...)
};

struct Opened {
    Found found = Found::Failed;
    int error = 0; // errno when Failed
    FileDescriptor handle;
    struct stat status {};
};

// Opens without following a final link; O_NONBLOCK so a FIFO in the file's place cannot
// stall us, O_NOCTTY so a terminal cannot become ours. What is there is judged on the opened
// handle, never on the name.
void openStored(const QByteArray& native, int access, Opened& out) {
    const int fd =
        ::open(native.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            out.found = Found::Nothing;
        else if (error == ELOOP || error == EISDIR || error == ENXIO)
            out.found = Found::Foreign;
        else
            out.found = Found::Failed;
        out.error = error;
        return;
    }
    out.handle.reset(fd);
    if (::fstat(fd, &out.status) != 0) {
        out.found = Found::Failed;
        out.error = errno;
        return;
    }
    // A second name could lie anywhere on the file system: what we would write or mail
    // through it is not ours.
    out.found =
        S_ISREG(out.status.st_mode) && out.status.st_nlink == 1 ? Found::Plain : Found::Foreign;
}

// Fills `data` from `used` on until it is full or the file ends; how much it
// then holds, or nullopt (errno set) when a read fails. `readSome(into, size,
// at)` reads once into `data` from its byte `at` on.
template <typename ReadSome>
std::optional<qsizetype> fill(QByteArray& data, qsizetype used, const ReadSome& readSome) {
    while (used < data.size()) {
        const ssize_t n = retryOnInterrupt([&] {
            return readSome(data.data() + used, static_cast<size_t>(data.size() - used), used);
        });
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        used += n;
    }
    return used;
}

std::optional<QByteArray> readAll(int fd, off_t sizeHint) {
    QByteArray data;
    data.resize(static_cast<qsizetype>(std::max<off_t>(sizeHint, 0)));
    qsizetype used = 0;
    while (true) {
        if (used == data.size())
            data.resize(std::max<qsizetype>(4096, data.size() + data.size() / 2));
        const std::optional<qsizetype> filled =
            fill(data, used,
                 [fd](char* into, size_t size, qsizetype) { return ::read(fd, into, size); });
        if (!filled)
            return std::nullopt;
        used = *filled;
        // The end came before the buffer was full.
        if (used < data.size())
            break;
    }
    data.truncate(used);
    data.squeeze();
    return data;
}

bool writeAll(int fd, QByteArrayView bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = retryOnInterrupt([&] {
            return ::write(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        });
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

QString randomSuffix() {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString s;
    for (int i = 0; i < 8; ++i)
        s += QLatin1Char(Letters[QRandomGenerator::system()->bounded(int(sizeof(Letters) - 1))]);
    return s;
}

// Renames `from` to `to` unless `to` exists; false with EEXIST when it does.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without RENAME_NOREPLACE: we hold the lock, so only a foreign
    // process could take the name in between.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

// Names in the file's folder that start with "<file name><infix>"; links are listed as
// themselves (nothing is followed), folders are left out.
QStringList nonFolderSiblings(const QString& path, const QString& infix) {
    const QFileInfo info(path);
    const QDir dir(info.absolutePath());
    QStringList names;
    for (const QString& name :
         dir.entryList({info.fileName() + infix + u'*'},
                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        if (::lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            names << name;
    }
    names.sort();
    return names;
}

// A writer killed between writing its new file and renaming it leaves that file behind;
// under the lock no other writer is at work, so every one of them is stale.
void removeStaleTemporaries(const QString& path) {
    const QDir dir(QFileInfo(path).absolutePath());
    for (const QString& name : nonFolderSiblings(path, TempInfix)) {
        if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) != 0)
            qCDebug(storageLog) << "stale temporary file stays:" << name;
    }
}

void pruneSetAside(const QString& path) {
    const QDir dir(QFileInfo(path).absolutePath());
    // The stamp in the name sorts by time; folders set aside are someone's and never removed.
    const QStringList names = nonFolderSiblings(path, AsideInfix);
    for (qsizetype i = 0; i + SetAsideFilesKept < names.size(); ++i)
        ::unlink(QFile::encodeName(dir.filePath(names[i])).constData());
}

bool setAside(const QString& path) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n < 100; ++n) {
        const QString target =
            path + AsideInfix + stamp +
            (n == 1 ? QString() : QStringLiteral("-%1").arg(n, 2, 10, QChar(u'0')));
        if (renameNoReplace(from, QFile::encodeName(target))) {
            qCDebug(storageLog) << path << "set aside as" << target;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    qCDebug(storageLog) << path << "cannot be set aside";
    return false;
}

// The new content in a new file beside `path`, with the old file's owner and mode when there
// was one. Gives the new file's name, or an empty one (nothing left behind) on failure.
QString writeNewFile(const QString& path, QByteArrayView content, const struct stat* old,
                     WriteFailure& failure) {
    QString temp;
    FileDescriptor out;
    for (int attempt = 0; attempt < 10 && !out.isOpen(); ++attempt) {
        temp = path + TempInfix + randomSuffix();
        // Owner only: reports hold raw stack memory, paths and the process list. A file that
        // was there passes its own mode on below. O_EXCL never follows or reuses a name
        // someone else made.
        const int fd = ::open(QFile::encodeName(temp).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            out.reset(fd);
        else if (errno != EEXIST)
            break;
    }
    if (!out.isOpen()) {
        failure = {WriteFailure::Cause::Write, errno};
        qCDebug(storageLog) << "no new file beside" << path;
        return {};
    }
    const QByteArray nativeTemp = QFile::encodeName(temp);
    bool ok = writeAll(out.get(), content);
    if (!ok)
        failure = {WriteFailure::Cause::Write, errno};
    if (ok && old) {
        // An administrator's run must leave another user's file theirs and readable to them.
        if (old->st_uid != ::geteuid()) {
            ok = ::fchown(out.get(), old->st_uid, old->st_gid) == 0;
            if (!ok) {
                failure = {WriteFailure::Cause::Owner, errno};
                qCDebug(storageLog) << path << "belongs to another user and cannot stay theirs";
            }
        } else if (old->st_gid != ::getegid() &&
                   ::fchown(out.get(), static_cast<uid_t>(-1), old->st_gid) != 0) {
            // Best effort: a user keeps the group only when they belong to it.
            qCDebug(storageLog) << path << "cannot keep its group";
        }
        // Never a set-id bit on a file we make.
        if (ok && ::fchmod(out.get(), old->st_mode & 0777) != 0) {
            ok = false;
            failure = {WriteFailure::Cause::Write, errno};
        }
    }
    if (ok && ::fsync(out.get()) != 0) {
        ok = false;
        failure = {WriteFailure::Cause::Write, errno};
    }
    if (!out.reset() && ok) {
        ok = false;
        failure = {WriteFailure::Cause::Write, errno};
    }
    if (!ok) {
        ::unlink(nativeTemp.constData());
        return {};
    }
    return temp;
}

} // namespace

bool underFileLock(const QString& path, const std::function<bool()>& task, WriteFailure* whyNot,
                   int lockWaitMs) {
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockWaitMs)) {
        qCDebug(storageLog) << "no lock on" << path << "error" << int(lock.error());
        if (whyNot) {
            // A lock file that cannot be made means a folder we may not write in.
            *whyNot = lock.error() == QLockFile::LockFailedError
                          ? WriteFailure{WriteFailure::Cause::Lock, 0}
                          : WriteFailure{WriteFailure::Cause::NoRights, 0};
        }
        return false;
    }
    return task();
}

std::optional<QByteArray> readStoredFile(const QString& path) {
    Opened file;
    openStored(QFile::encodeName(path), O_RDONLY, file);
    switch (file.found) {
    case Found::Nothing:
    case Found::Foreign:
        return QByteArray();
    case Found::Failed:
        return std::nullopt;
    case Found::Plain:
        break;
    }
    return readAll(file.handle.get(), file.status.st_size);
}

std::optional<StoredFileReader> StoredFileReader::open(const QString& path) {
    Opened file;
    openStored(QFile::encodeName(path), O_RDONLY, file);
    if (file.found != Found::Plain)
        return std::nullopt;
    return StoredFileReader(std::move(file.handle), qint64(file.status.st_size));
}

std::optional<QByteArray> StoredFileReader::read(qint64 offset, qint64 length) const {
    QByteArray data;
    data.resize(qsizetype(std::clamp<qint64>(std::min(length, size_ - offset), 0, length)));
    const std::optional<qsizetype> used =
        fill(data, 0, [this, offset](char* into, size_t size, qsizetype at) {
            return ::pread(fd_.get(), into, size, off_t(offset + at));
        });
    if (!used)
        return std::nullopt;
    data.truncate(*used);
    return data;
}

bool mayRewrite(const QString& path) {
    Opened file;
    openStored(QFile::encodeName(path), O_RDWR, file);
    switch (file.found) {
    case Found::Nothing:
    case Found::Foreign: {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        return ::access(folder.constData(), W_OK | X_OK) == 0;
    }
    case Found::Plain:
        return file.status.st_uid == ::geteuid() || ::geteuid() == 0;
    case Found::Failed:
        break;
    }
    return false;
}

bool rewriteLocked(const QString& path,
                   const std::function<std::optional<Rewrite>(QByteArrayView current)>& transform,
                   WriteFailure* whyNot, int lockWaitMs) {
    int readError = -1;
    WriteFailure failure;
    const bool done = rewriteLockedInParts(
        path,
        [&](const StoredFileReader* current) -> std::optional<Rewrite> {
            std::optional<QByteArray> bytes;
            if (current) {
                bytes = current->read(0, current->size());
                if (!bytes) {
                    readError = errno;
                    qCDebug(storageLog) << path << "cannot be read";
                    return std::nullopt;
                }
            }
            // The old content goes with this scope, before the new one is written.
            return transform(bytes ? QByteArrayView(*bytes) : QByteArrayView());
        },
        &failure, lockWaitMs);
    if (!done && readError >= 0)
        failure = {WriteFailure::Cause::Read, readError};
    if (!done && whyNot)
        *whyNot = failure;
    return done;
}

bool rewriteLockedInParts(
    const QString& path,
    const std::function<std::optional<Rewrite>(const StoredFileReader* current)>& transform,
    WriteFailure* whyNot, int lockWaitMs) {
    WriteFailure failure{WriteFailure::Cause::Lock, 0};
    const auto failed = [&](WriteFailure::Cause cause, int error) {
        failure = {cause, error};
        return false;
    };
    const auto reported = [&](bool done) {
        if (!done && whyNot)
            *whyNot = failure;
        return done;
    };
    errno = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCDebug(storageLog) << "no folder for" << path;
        failure = {WriteFailure::Cause::Folder, errno};
        return reported(false);
    }
    return reported(underFileLock(
        path,
        [&] {
            removeStaleTemporaries(path);
            const QByteArray native = QFile::encodeName(path);
            // Opened for writing only so the kernel says whether we may change this file;
            // it is replaced, never written through this handle.
            Opened file;
            openStored(native, O_RDWR, file);
            if (file.found == Found::Failed) {
                qCDebug(storageLog) << path << "cannot be opened";
                return failed(WriteFailure::Cause::Open, file.error);
            }
            std::optional<Rewrite> result;
            if (file.found == Found::Plain) {
                FileDescriptor copy(::fcntl(file.handle.get(), F_DUPFD_CLOEXEC, 0));
                if (!copy.isOpen())
                    return failed(WriteFailure::Cause::Read, errno);
                const StoredFileReader current(std::move(copy), qint64(file.status.st_size));
                result = transform(&current);
            } else {
                result = transform(nullptr);
            }
            if (!result)
                return failed(WriteFailure::Cause::Declined, 0);

            const bool foreign = file.found == Found::Foreign;
            if (result->removeWhenEmpty && result->content.isEmpty() && !result->setOldAside) {
                if (file.found == Found::Plain && ::unlink(native.constData()) != 0) {
                    qCDebug(storageLog) << path << "cannot be removed";
                    return failed(WriteFailure::Cause::Write, errno);
                }
                return true;
            }
            const QString temp =
                writeNewFile(path, result->content,
                             file.found == Found::Plain ? &file.status : nullptr, failure);
            if (temp.isEmpty())
                return false;
            if ((foreign || (result->setOldAside && file.found == Found::Plain)) &&
                !setAside(path)) {
                const int error = errno;
                ::unlink(QFile::encodeName(temp).constData());
                return failed(WriteFailure::Cause::Write, error);
            }
            if (::rename(QFile::encodeName(temp).constData(), native.constData()) != 0) {
                const int error = errno;
                qCDebug(storageLog) << path << "cannot be replaced";
                ::unlink(QFile::encodeName(temp).constData());
                return failed(WriteFailure::Cause::Write, error);
            }
            pruneSetAside(path);
            return true;
        },
        &failure, lockWaitMs));
}

} // namespace rozpakuj::errorreport
