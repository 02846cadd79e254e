#include "core/FileDescriptor.h"

#include <unistd.h>

namespace rozpakuj {

bool FileDescriptor::reset(int fd) noexcept {
    // Never closed again on EINTR: Linux has released the number already.
    const bool closed = fd_ < 0 || ::close(fd_) == 0;
    fd_ = fd;
    return closed;
}

} // namespace rozpakuj
