#pragma once

#include <cerrno>

namespace rozpakuj {

// Makes `call` (a system call that fails with a negative result and errno)
// again for as long as it fails with EINTR: a signal handler ran meanwhile,
// nothing went wrong. Returns the first other result, errno as it left it.
// Not for a signal handler's own calls, which keep their loops in sight.
template <typename Call> auto retryOnInterrupt(Call&& call) {
    for (;;) {
        auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

} // namespace rozpakuj
