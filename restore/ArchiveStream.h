#pragma once

#include "ArchivePacking.h"
#include "core/FileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace rozpakuj {

class GzipStream;
class PackedArchive;
class ReadAhead;

// A local archive read from start to end with the rights of the user who runs
// the program, to be sent through the service as the restore's input. A plain
// archive is read straight into the caller's block; a packed one (gzip,
// bzip2, xz, zstd, or zip or 7z holding the archive alone, told by its
// content) is unpacked on the fly into two fixed blocks, one block ahead of
// the caller.
class ArchiveStream {
public:
    // Throws ERestoreRefused naming `path` when it is missing, unreadable or
    // not a regular file, when a zip or 7z holds no file or several, and when
    // a packed file cannot even be opened for unpacking.
    explicit ArchiveStream(const QString& path);
    ~ArchiveStream();
    Q_DISABLE_COPY_MOVE(ArchiveStream)

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] ArchivePacking::Packing packing() const { return packing_; }
    // The size of the file when it was opened (packed, when it is packed).
    [[nodiscard]] qint64 size() const { return size_; }
    // How far into the file reading has got (in packed bytes), up to size().
    [[nodiscard]] qint64 position() const { return position_; }
    // The archive's first bytes after unpacking (up to
    // BackupHeader::LeadingSize, fewer for a shorter archive), read ahead
    // without consuming them: read() still returns them first. Throws
    // ERestoreRefused when they cannot be read or unpacked.
    [[nodiscard]] const QByteArray& leadingBytes();
    // True once a read has found the end of the file.
    [[nodiscard]] bool atEnd() const { return atEnd_; }

    // Up to `maximum` next (unpacked) bytes into `into`; 0 at the end.
    // Throws EFIBClientError naming the path on a read error or packed data
    // found damaged (ArchiveReadFailed) or when a plain file ends before the
    // size it had when opened (ArchiveEndedEarly).
    [[nodiscard]] int read(char* into, int maximum);

private:
    void openPacked(const QByteArray& first);
    [[nodiscard]] int readPlain(char* into, int maximum);
    [[nodiscard]] int readPacked(char* into, int maximum);

    QString path_;
    // Closed also when the constructor throws.
    FileDescriptor file_;
    qint64 size_ = 0;
    qint64 position_ = 0;
    bool atEnd_ = false;
    ArchivePacking::Packing packing_ = ArchivePacking::Packing::Plain;
    bool leadingRead_ = false;
    QByteArray leading_;
    // Of a packed archive: how much of leading_ read() has returned.
    int leadingServed_ = 0;
    // Declared in this order: the read-ahead thread uses the unpacker.
    std::unique_ptr<GzipStream> gzip_;
    std::unique_ptr<PackedArchive> packed_;
    std::unique_ptr<ReadAhead> readAhead_;
};

} // namespace rozpakuj
