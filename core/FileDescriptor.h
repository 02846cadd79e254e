#pragma once

#include <QtGlobal>

#include <utility>

namespace rozpakuj {

// Owns one open file descriptor (or none: -1) and closes it when it goes.
// Not for a signal handler's descriptors: those stay plain ints.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    // Takes `fd`, which may be -1 (a failed open: errno stays as it left it).
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }
    Q_DISABLE_COPY(FileDescriptor)

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the one held, if any, and takes `fd`. False when that close
    // reported an error: on some file systems a write fails only there.
    // errno is left alone when nothing was held.
    bool reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

} // namespace rozpakuj
