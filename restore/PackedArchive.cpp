/*
 * Unpacks a compressed file or an archive from an open descriptor through libarchive, feeding it
 * the packed bytes by its own read, seek and skip callbacks, which share offset_ as the position
 * in the packed file. The constructor enables only the named packing and opens the reader;
 * nextFile() then steps to each regular entry and read() unpacks it. Any libarchive error ends in
 * fail(), which throws EUnpackFailed.
 */
#include "PackedArchive.h"

#include "RestoreTexts.h"
#include "core/RetryOnInterrupt.h"

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rozpakuj {
namespace {

// What libarchive is handed per read of the packed file.
constexpr std::size_t InputBlock = 256 * 1024;

} // namespace

void PackedArchive::Free::operator()(archive* handle) const {
    archive_read_free(handle);
}

PackedArchive::PackedArchive(int fd, qint64 size, ArchivePacking::Packing packing)
    : fd_(fd), size_(size), buffer_(InputBlock), handle_(archive_read_new()) {
    using ArchivePacking::Packing;
    archive* const handle = handle_.get();
    // A null reader is reported as out of memory.
    if (!handle)
        throw EUnpackFailed(QString::fromLocal8Bit(std::strerror(ENOMEM)));
    // Only the packing its first bytes named: a gzip that is no gzip fails
    // here instead of being read as something else.
    switch (packing) {
    case Packing::Plain:
    case Packing::Gzip: // GzipStream's: this reader checks no CRC
        break;
    case Packing::Bzip2:
        archive_read_support_filter_bzip2(handle);
        break;
    case Packing::Xz:
        archive_read_support_filter_xz(handle);
        break;
    case Packing::Zstd:
        archive_read_support_filter_zstd(handle);
        break;
    case Packing::Zip:
        // By its central directory: it lists every file without unpacking one.
        archive_read_support_format_zip_seekable(handle);
        break;
    case Packing::SevenZip:
        archive_read_support_format_7zip(handle);
        break;
    }
    // Packings that hold no files are read with the raw format, which shows the whole unpacked
    // stream as one entry.
    if (!ArchivePacking::holdsFiles(packing))
        archive_read_support_format_raw(handle);
    // Every callback gets this as its data; the class can be neither copied nor moved, so the
    // pointer stays valid for the reader's life.
    archive_read_set_callback_data(handle, this);
    archive_read_set_read_callback(handle, &PackedArchive::readCallback);
    archive_read_set_seek_callback(handle, &PackedArchive::seekCallback);
    archive_read_set_skip_callback(handle, &PackedArchive::skipCallback);
    if (archive_read_open1(handle) != ARCHIVE_OK)
        fail();
}

PackedArchive::~PackedArchive() = default;

std::optional<QString> PackedArchive::nextFile() {
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(handle_.get(), &entry);
        if (result == ARCHIVE_EOF)
            return std::nullopt;
        // ARCHIVE_WARN still gives a usable header, so only worse results fail.
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
            fail();
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        if (const char* utf8 = archive_entry_pathname_utf8(entry))
            return QString::fromUtf8(utf8);
        const char* name = archive_entry_pathname(entry);
        // A name in neither encoding yields an empty string.
        return name ? QString::fromLocal8Bit(name) : QString();
    }
}

int PackedArchive::read(char* into, int maximum) {
    // A count of 0 ends the current entry; a negative count is an error.
    const la_ssize_t count = archive_read_data(handle_.get(), into, std::size_t(maximum));
    if (count < 0)
        fail();
    return int(count);
}

void PackedArchive::fail() const {
    // A failed read of the file itself is said as for a plain archive.
    if (readError_ != 0)
        throw EUnpackFailed(RestoreTexts::fileErrorReason(readError_));
    const char* reason = archive_error_string(handle_.get());
    throw EUnpackFailed(reason ? QString::fromLocal8Bit(reason) : QString());
}

la_ssize_t PackedArchive::readCallback(archive* handle, void* self, const void** buffer) {
    auto* packed = static_cast<PackedArchive*>(self);
    // pread reads at offset_ without moving the descriptor's own position; a count of 0 past the
    // end tells libarchive the input is over.
    const ssize_t count = retryOnInterrupt([packed] {
        return ::pread(packed->fd_, packed->buffer_.data(), packed->buffer_.size(),
                       off_t(packed->offset_));
    });
    if (count < 0) {
        packed->readError_ = errno;
        archive_set_error(handle, errno, "read failed");
        return ARCHIVE_FATAL;
    }
    // Advancing offset_ by what was read keeps seeks from SEEK_CUR and skips relative to the real
    // position.
    packed->offset_ += count;
    *buffer = packed->buffer_.data();
    return count;
}

la_int64_t PackedArchive::seekCallback(archive* handle, void* self, la_int64_t offset, int whence) {
    auto* packed = static_cast<PackedArchive*>(self);
    qint64 from = 0;
    if (whence == SEEK_CUR)
        from = packed->offset_;
    else if (whence == SEEK_END)
        from = packed->size_;
    // SEEK_SET counts from 0. For example, SEEK_END with offset -22 in a 1000-byte file gives 978;
    // a target past the end is accepted, and reads there return 0.
    const qint64 target = from + offset;
    if (target < 0) {
        archive_set_error(handle, EINVAL, "seek before the start");
        return ARCHIVE_FATAL;
    }
    packed->offset_ = target;
    return target;
}

la_int64_t PackedArchive::skipCallback(archive*, void* self, la_int64_t request) {
    auto* packed = static_cast<PackedArchive*>(self);
    // The skip never goes backwards or past the end: a request of 500 at offset 800 of 1000 skips
    // 200 and returns 200, and a negative request skips 0.
    const qint64 skipped = std::clamp<qint64>(request, 0, packed->size_ - packed->offset_);
    packed->offset_ += skipped;
    return skipped;
}

} // namespace rozpakuj
