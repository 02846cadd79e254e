#pragma once

#include "ArchivePacking.h"

#include "core/Exception.h"

#include <QString>
#include <QtGlobal>

#include <archive.h>

#include <memory>
#include <optional>
#include <vector>

namespace rozpakuj {

// The packed data cannot be unpacked; the message is the unpacker's reason,
// which the caller puts into its own words.
class EUnpackFailed : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EUnpackFailed, Exception)
public:
    using Exception::Exception;
};

// A packed file read through libarchive from an open descriptor, which it
// reads with pread and never owns: a compressed stream reads as its one file
// "data", a container as its files in turn (gzip is GzipStream's). Everything
// throws EUnpackFailed.
class PackedArchive {
public:
    PackedArchive(int fd, qint64 size, ArchivePacking::Packing packing);
    ~PackedArchive();
    Q_DISABLE_COPY_MOVE(PackedArchive)

    // The name of the next regular file inside (folders are passed over),
    // ready to be read; nothing after the last.
    [[nodiscard]] std::optional<QString> nextFile();
    // Up to `maximum` unpacked bytes of the current file; 0 at its end.
    [[nodiscard]] int read(char* into, int maximum);
    // Where in the packed file the last read from it ended.
    [[nodiscard]] qint64 offset() const { return offset_; }

private:
    struct Free {
        void operator()(archive* handle) const;
    };
    [[noreturn]] void fail() const;
    static la_ssize_t readCallback(archive* handle, void* self, const void** buffer);
    static la_int64_t seekCallback(archive* handle, void* self, la_int64_t offset, int whence);
    static la_int64_t skipCallback(archive* handle, void* self, la_int64_t request);

    int fd_;
    qint64 size_;
    qint64 offset_ = 0;
    int readError_ = 0;
    std::vector<char> buffer_;
    std::unique_ptr<archive, Free> handle_;
};

} // namespace rozpakuj
