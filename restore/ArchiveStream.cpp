#include "ArchiveStream.h"

#include "EFIBClientError.h"
#include "RestoreTexts.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rozpakuj {
namespace {

[[noreturn]] void refuseKind(const QString& path, const struct stat& info) {
    throw EFIBClientError(ClientMessage::ArchiveNotOpened,
                          RestoreTexts::archiveNamed(
                              path, S_ISDIR(info.st_mode) ? RestoreTexts::fileErrorReason(EISDIR)
                                                          : RestoreTexts::notRegularFile()));
}

} // namespace

ArchiveStream::ArchiveStream(const QString& path) : path_(path) {
    const QByteArray encoded = QFile::encodeName(path);
    // Not blocking, so that a pipe or device put in the archive's place cannot
    // hold the open; it is refused below.
    fd_ = encoded.isEmpty()
              ? -1
              : ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw EFIBClientError(ClientMessage::ArchiveNotOpened,
                              RestoreTexts::archiveNamed(
                                  path, encoded.isEmpty() ? RestoreTexts::noArchiveName()
                                                          : RestoreTexts::fileErrorReason(errno)));
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw EFIBClientError(
            ClientMessage::ArchiveNotOpened,
            RestoreTexts::archiveNamed(path, RestoreTexts::fileErrorReason(error)));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        refuseKind(path, info);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = qint64(info.st_size);
    // Read once from start to end: the kernel may read ahead generously.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void ArchiveStream::requireRegularFile(const QString& path) {
    // Looked at without opening it: opening a pipe could wait for a writer.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        refuseKind(path, info);
}

ArchiveStream::~ArchiveStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

const QByteArray& ArchiveStream::leadingBytes() {
    return leading_;
}

int ArchiveStream::read(char* into, int maximum) {
    ssize_t count = 0;
    do {
        count = ::read(fd_, into, std::size_t(maximum));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        throw EFIBClientError(
            ClientMessage::ArchiveReadFailed,
            RestoreTexts::archiveNamed(path_, RestoreTexts::fileErrorReason(errno)));
    if (count == 0 && maximum > 0) {
        atEnd_ = true;
        if (position_ < size_)
            throw EFIBClientError(ClientMessage::ArchiveEndedEarly,
                                  RestoreTexts::archiveNamed(
                                      path_, RestoreTexts::archiveShorterThan(position_, size_)));
    }
    position_ += count;
    return int(count);
}

} // namespace rozpakuj
