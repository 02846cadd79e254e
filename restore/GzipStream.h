#pragma once

#include <QtGlobal>

#include <zlib.h>

#include <vector>

namespace rozpakuj {

// A gzip file unpacked with zlib from an open descriptor it reads with pread
// and never owns. zlib checks each member's CRC and length, which
// libarchive's gzip reader does not: a changed byte must fail the read, not
// reach the engine. Members written one after another read as one stream.
// Throws EUnpackFailed.
class GzipStream {
public:
    GzipStream(int fd, qint64 size);
    ~GzipStream();
    Q_DISABLE_COPY_MOVE(GzipStream)

    // Up to `maximum` unpacked bytes; 0 at the end.
    [[nodiscard]] int read(char* into, int maximum);
    // Where in the packed file the last read from it ended.
    [[nodiscard]] qint64 offset() const { return offset_; }

private:
    [[nodiscard]] bool refill();

    int fd_;
    qint64 size_;
    qint64 offset_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> input_;
    z_stream stream_{};
};

} // namespace rozpakuj
