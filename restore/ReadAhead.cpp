/*
 * Runs source_.fill on a thread of its own into two alternating blocks, guarded by one mutex and
 * condition variable. The filler waits for a block whose full is false, fills it, then publishes
 * its count, position, end and failure with full set true. take() waits for full, copies out, and
 * on draining a block clears full and moves to the other. A block marked last ends both sides.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace rozpakuj {

ReadAhead::ReadAhead(Source source, int blockSize) : source_(std::move(source)) {
    for (Block& block : blocks_)
        block.bytes.resize(std::size_t(blockSize));
    thread_ = std::thread([this] { fill(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        // Setting stopping_ under the lock means a filler waiting for an empty block cannot miss
        // it.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::fill() {
    for (int index = 0;; index ^= 1) {
        Block& block = blocks_[std::size_t(index)];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !block.full; });
            if (stopping_)
                return;
        }
        // Outside the lock: the caller leaves a block alone until it is full.
        const int size = int(block.bytes.size());
        int count = 0;
        bool last = false;
        std::exception_ptr failure;
        try {
            // For example, with 1 MiB blocks and a source that gives 150 KiB and then throws, the
            // block holds 64, 64 and 22 KiB. It is marked last with the failure, and the caller
            // takes all 150 KiB before take() rethrows.
            while (count < size && !last) {
                // A failure drops what the same fill had got before it: in
                // small pieces, the bytes before damage still reach the caller.
                constexpr int Piece = 64 * 1024;
                const int got =
                    source_.fill(block.bytes.data() + count, std::min(size - count, Piece));
                count += got;
                last = got == 0;
            }
        } catch (...) {
            failure = std::current_exception();
            last = true;
        }
        const qint64 position = source_.position();
        {
            const std::lock_guard lock(mutex_);
            block.count = count;
            block.position = position;
            block.last = last;
            block.failure = failure;
            block.full = true;
        }
        changed_.notify_all();
        // Nothing follows a last block, so the thread ends; the destructor's join then returns at
        // once.
        if (last)
            return;
    }
}

int ReadAhead::take(char* into, int maximum) {
    Block& block = blocks_[std::size_t(taking_)];
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return block.full; });
    }
    position_ = block.position;
    if (taken_ == block.count) {
        if (block.failure)
            std::rethrow_exception(block.failure);
        if (block.last || maximum <= 0)
            return 0;
    }
    const int count = std::min(maximum, block.count - taken_);
    std::memcpy(into, block.bytes.data() + taken_, std::size_t(count));
    taken_ += count;
    // A last block is never handed back, so after it every take returns 0 or rethrows again.
    if (taken_ == block.count && !block.last) {
        {
            const std::lock_guard lock(mutex_);
            block.full = false;
        }
        changed_.notify_all();
        taking_ ^= 1;
        taken_ = 0;
    }
    return count;
}

} // namespace rozpakuj
