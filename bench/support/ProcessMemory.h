#pragma once

#include <QtGlobal>

// This process's memory as the kernel counts it, for the benchmarks' peak figures.
namespace rozpakuj::bench::processMemory {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKb(const char* key);

// Resets the kernel's peak resident size of this process to the current one.
void resetPeak();

} // namespace rozpakuj::bench::processMemory
