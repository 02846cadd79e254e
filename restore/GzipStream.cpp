/*
 * Inflates a gzip file read in 256 KiB blocks at a tracked offset, restarting zlib after each
 * member until the file's size is reached.
 */
#include "GzipStream.h"

#include "PackedArchive.h"
#include "RestoreTexts.h"
#include "core/RetryOnInterrupt.h"

#include <unistd.h>

#include <cerrno>

namespace rozpakuj {
namespace {

constexpr std::size_t InputBlock = 256 * 1024;
// Window bits for gzip only (16) with the largest window (15).
constexpr int GzipOnly = 15 + 16;

} // namespace

GzipStream::GzipStream(int fd, qint64 size) : fd_(fd), size_(size), input_(InputBlock) {
    if (inflateInit2(&stream_, GzipOnly) != Z_OK)
        throw EUnpackFailed(QString::fromLatin1(stream_.msg ? stream_.msg : "zlib"));
}

GzipStream::~GzipStream() {
    inflateEnd(&stream_);
}

bool GzipStream::refill() {
    // pread leaves the descriptor's shared position alone; offset_ grows by each block read,
    // whether or not zlib has used it yet.
    const ssize_t count = retryOnInterrupt(
        [this] { return ::pread(fd_, input_.data(), input_.size(), off_t(offset_)); });
    if (count < 0)
        throw EUnpackFailed(RestoreTexts::fileErrorReason(errno));
    offset_ += count;
    stream_.next_in = input_.data();
    stream_.avail_in = uInt(count);
    return count > 0;
}

int GzipStream::read(char* into, int maximum) {
    if (ended_ || maximum <= 0)
        return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    stream_.avail_out = uInt(maximum);
    while (stream_.avail_out > 0) {
        if (stream_.avail_in == 0 && !refill()) {
            // The file ended inside a member.
            if (stream_.total_in > 0)
                throw EUnpackFailed(RestoreTexts::packedEndsEarly());
            // total_in counts input since the last reset, so 0 means the file ended between
            // members or was empty.
            ended_ = true;
            break;
        }
        const int result = inflate(&stream_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // Another member may follow; a file that ends here ends well.
            if (stream_.avail_in == 0 && offset_ >= size_) {
                ended_ = true;
                break;
            }
            // Bytes left in input_ or in the file begin a new member after the reset; bytes that
            // are not gzip then fail inflate with an error.
            if (inflateReset(&stream_) != Z_OK)
                throw EUnpackFailed(QString::fromLatin1(stream_.msg ? stream_.msg : "zlib"));
            continue;
        }
        // Z_BUF_ERROR only means no progress this round, which the next refill or a full output
        // settles.
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw EUnpackFailed(QString::fromLatin1(stream_.msg ? stream_.msg : "zlib"));
    }
    return maximum - int(stream_.avail_out);
}

} // namespace rozpakuj
