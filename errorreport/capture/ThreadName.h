#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// The name of thread `tid` as the kernel keeps it, of this process or of process
// `pid` when given; empty when it cannot be read (the thread has ended).
[[nodiscard]] QString threadName(long tid, long pid = 0);

} // namespace rozpakuj::errorreport
