#pragma once

#include <QString>
#include <QtGlobal>

namespace rozpakuj {

// A local archive read from start to end with the rights of the user who runs
// the program, to be sent through the service as the restore's input. One
// descriptor, no buffer of its own: the caller reads into its fixed block.
class ArchiveStream {
public:
    // Throws EFIBClientError (ArchiveNotOpened) naming `path` when it is
    // missing, unreadable or not a regular file.
    explicit ArchiveStream(const QString& path);
    // For an archive an engine opens by its path on this machine: throws the
    // same EFIBClientError (ArchiveNotOpened) when `path` names something
    // other than a regular file (a folder, a pipe, a device), which the
    // engine would wait on for good or misread. A missing or unreadable file
    // passes: the engine says so in its own words.
    static void requireRegularFile(const QString& path);
    ~ArchiveStream();
    Q_DISABLE_COPY_MOVE(ArchiveStream)

    [[nodiscard]] const QString& path() const { return path_; }
    // The size when it was opened.
    [[nodiscard]] qint64 size() const { return size_; }
    [[nodiscard]] qint64 position() const { return position_; }
    // The archive's first bytes (up to BackupHeader::LeadingSize), read ahead
    // without consuming them: read() still returns them first.
    [[nodiscard]] const QByteArray& leadingBytes();
    // True once a read has found the end of the file.
    [[nodiscard]] bool atEnd() const { return atEnd_; }

    // Up to `maximum` next bytes into `into`; 0 at the end. Throws
    // EFIBClientError naming the path on a read error (ArchiveReadFailed) or
    // when the file ends before the size it had when opened (ArchiveEndedEarly).
    [[nodiscard]] int read(char* into, int maximum);

private:
    QString path_;
    int fd_ = -1;
    qint64 size_ = 0;
    qint64 position_ = 0;
    bool atEnd_ = false;
    QByteArray leading_;
};

} // namespace rozpakuj
