#pragma once

#include <QHash>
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

// What the device manager says of one device, as far as the list uses it.
struct DeviceRecord {
    QString subsystem;
    QString name;   // kernel name
    QString type{}; // device type within the subsystem ("disk", "usb_device", ...)
    QHash<QString, QString> properties{}; // device-manager properties ("ID_VENDOR", ...)
    QHash<QString, QString> attributes{}; // device attributes ("manufacturer", "product", ...)
};

// The devices of subsystems(), read through the device manager (libudev);
// empty when it cannot be asked.
[[nodiscard]] std::vector<DeviceRecord> readDevices();
// The devices of `records` worth listing, grouped and ordered, each with
// its vendor and model where known.
[[nodiscard]] Groups group(const std::vector<DeviceRecord>& records);
// group(readDevices()).
[[nodiscard]] Groups collect();
// Per subsystem a line "subsystem:", then one indented line a device.
// A short note when there is nothing to list.
[[nodiscard]] QString text(const Groups& groups);

} // namespace HardwareList

} // namespace rozpakuj::errorreport
