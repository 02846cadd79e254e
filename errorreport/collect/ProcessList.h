#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

// The processes running on the machine, as far as /proc shows them.
namespace ProcessList {

struct Process {
    qint64 pid = 0;
    QString name;
    QString program; // the program as started, without its arguments; empty for kernel threads
    std::uint64_t residentBytes = 0;
};

// The processes under `procRoot` (a folder laid out as /proc), ordered by
// pid. A process that ends while it is read is left out.
[[nodiscard]] std::vector<Process> collect(const QString& procRoot = QStringLiteral("/proc"));
// One line a process: pid, resident memory in KiB, name, command line.
[[nodiscard]] QString text(const std::vector<Process>& processes);

} // namespace ProcessList

} // namespace rozpakuj::errorreport
