#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// The name of thread `tid` of this process as the kernel keeps it; empty when
// it cannot be read (the thread has ended).
[[nodiscard]] QString threadName(long tid);

} // namespace rozpakuj::errorreport
