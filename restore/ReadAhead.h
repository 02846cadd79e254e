#pragma once

#include <QtGlobal>

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rozpakuj {

// Fills two fixed blocks from a source on a thread of its own while the
// caller sends the previous one, so that unpacking overlaps the engine's
// work. Memory stays two blocks whatever the source's length.
class ReadAhead {
public:
    struct Source {
        // Up to `maximum` bytes into `into`; 0 at the end; may throw.
        std::function<int(char* into, int maximum)> fill;
        // Where the source has got to after a fill (its progress figure).
        std::function<qint64()> position;
    };

    ReadAhead(Source source, int blockSize);
    // Stops the thread; waits at most for the fill under way.
    ~ReadAhead();
    Q_DISABLE_COPY_MOVE(ReadAhead)

    // Up to `maximum` next bytes; 0 at the end. Rethrows the source's
    // failure once the bytes before it have been taken.
    [[nodiscard]] int take(char* into, int maximum);
    // The source's position after the block being taken was filled.
    [[nodiscard]] qint64 position() const { return position_; }

private:
    struct Block {
        std::vector<char> bytes;
        int count = 0;
        qint64 position = 0;
        bool full = false;
        bool last = false;
        std::exception_ptr failure;
    };
    void fill();

    Source source_;
    std::array<Block, 2> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // The caller's side, touched by the caller's thread alone.
    int taking_ = 0;
    int taken_ = 0;
    qint64 position_ = 0;
    // Last: it starts once everything it uses exists.
    std::thread thread_;
};

} // namespace rozpakuj
