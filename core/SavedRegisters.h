#pragma once

#include "core/ThrowSite.h"

#include <ucontext.h>

#include <vector>

namespace rozpakuj {

// The named processor registers of a saved context's general registers
// (`uc_mcontext.gregs`), in report order; empty on a processor without a
// table here. Allocates: not for a signal handler.
[[nodiscard]] std::vector<ThrowSite::Register> savedRegisters(const greg_t* gregs);

} // namespace rozpakuj
