#pragma once

#include <QString>

#include <map>
#include <vector>

namespace rozpakuj::errorreport {

// The machine's devices as the device manager knows them, grouped by
// subsystem. In a container this mirrors only what /sys shows.
namespace HardwareList {

struct Device {
    QString name;        // kernel name, e.g. "sda", "0000:00:02.0"
    QString description; // vendor and model where known
};
// Subsystem -> devices, both ordered by name.
using Groups = std::map<QString, std::vector<Device>>;

// Subsystems that describe hardware a user would recognise; the rest of
// /sys (memory blocks, virtual consoles, ...) would only bloat a report.
[[nodiscard]] const std::vector<QString>& subsystems();

// Empty when the device manager cannot be asked.
[[nodiscard]] Groups collect();
// Per subsystem a line "subsystem:", then one indented line a device.
// A short note when there is nothing to list.
[[nodiscard]] QString text(const Groups& groups);

} // namespace HardwareList

} // namespace rozpakuj::errorreport
