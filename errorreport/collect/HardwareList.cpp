/*
 * Lists the machine's devices through libudev. readDevices enumerates the subsystems() devices and
 * copies into a DeviceRecord each one's subsystem, kernel name and type, plus the non-empty values
 * of the property and attribute names listed below. group drops the devices wanted() rejects and
 * describes the rest with describe(). It keys them by subsystem in a std::map and sorts each group
 * by name, and text renders the result. group and text use no udev state, only records.
 */
#include "collect/HardwareList.h"

#include "collect/Log.h"

#include <QStringList>

#include <libudev.h>

#include <algorithm>
#include <memory>

namespace rozpakuj::errorreport {

namespace {

// One deleter overloaded per udev type, so each UdevPtr drops the reference its matching
// udev_*_new call returned.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T> using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// A null value becomes an empty string, and trimming turns a whitespace-only value into an empty
// one, which the isEmpty checks in readDevices then drop.
QString toText(const char* value) {
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// What describe() and wanted() look at.
constexpr const char* Properties[] = {"ID_VENDOR_FROM_DATABASE", "ID_MODEL_FROM_DATABASE",
                                      "ID_VENDOR", "ID_MODEL"};
// Only these attributes are copied, so describe and wanted can read no others. "vendor" and
// "device" serve as the last fallback in describe.
constexpr const char* Attributes[] = {"manufacturer", "product", "name",
                                      "model",        "vendor",  "device"};

// QHash::value gives an empty QString for a name that was not stored.
QString property(const HardwareList::DeviceRecord& device, const char* name) {
    return device.properties.value(QString::fromLatin1(name));
}

QString attribute(const HardwareList::DeviceRecord& device, const char* name) {
    return device.attributes.value(QString::fromLatin1(name));
}

// Vendor and model from the hardware database where present, otherwise from
// the device's own attributes.
QString describe(const HardwareList::DeviceRecord& device) {
    QString vendor = property(device, "ID_VENDOR_FROM_DATABASE");
    QString model = property(device, "ID_MODEL_FROM_DATABASE");
    // Example: no database entries, ID_VENDOR "Foo" and attribute product "Bar" give "Foo Bar".
    if (vendor.isEmpty())
        vendor = property(device, "ID_VENDOR");
    if (model.isEmpty())
        model = property(device, "ID_MODEL");
    if (vendor.isEmpty())
        vendor = attribute(device, "manufacturer");
    if (model.isEmpty())
        model = attribute(device, "product");
    if (model.isEmpty())
        model = attribute(device, "name"); // input devices
    if (model.isEmpty())
        model = attribute(device, "model"); // disks
    QStringList parts{vendor, model};
    // Null and empty QStrings compare equal, so this drops any empty part: a missing vendor with
    // model "X" gives "X", with no leading space.
    parts.removeAll(QString());
    QString description = parts.join(u' ');
    if (description.isEmpty()) {
        const QString vendorId = attribute(device, "vendor");
        const QString deviceId = attribute(device, "device");
        // Both ids are needed, e.g. vendor "0x1234" and device "0x5678" give "0x1234:0x5678";
        // otherwise the description stays empty.
        if (!vendorId.isEmpty() && !deviceId.isEmpty())
            description = QStringLiteral("%1:%2").arg(vendorId, deviceId);
    }
    return description;
}

// Only whole devices of subsystems that also list their parts.
bool wanted(const HardwareList::DeviceRecord& device) {
    const QString& subsystem = device.subsystem;
    const QString& type = device.type;
    // usb keeps only usb_device entries, block keeps whole disks but not loop devices, drm and
    // sound keep names starting with "card", and input keeps devices with a name attribute. net,
    // pci and any other subsystem are kept whole.
    if (subsystem == u"usb")
        return type == u"usb_device";
    if (subsystem == u"block")
        return type == u"disk" && !device.name.startsWith(QStringLiteral("loop"));
    if (subsystem == u"drm" || subsystem == u"sound")
        return device.name.startsWith(QStringLiteral("card"));
    if (subsystem == u"input")
        return !attribute(device, "name").isEmpty();
    return true;
}

} // namespace

const std::vector<QString>& HardwareList::subsystems() {
    // Built once on the first call; function-local static initialisation is thread-safe in C++.
    static const std::vector<QString> names = {
        QStringLiteral("block"), QStringLiteral("drm"), QStringLiteral("input"),
        QStringLiteral("net"),   QStringLiteral("pci"), QStringLiteral("sound"),
        QStringLiteral("usb"),
    };
    return names;
}

std::vector<HardwareList::DeviceRecord> HardwareList::readDevices() {
    std::vector<DeviceRecord> records;
    UdevPtr<udev> context(udev_new());
    UdevPtr<udev_enumerate> enumerate(context ? udev_enumerate_new(context.get()) : nullptr);
    // A failed udev_new also lands here, since no enumerate object is created without a context.
    if (!enumerate) {
        qCDebug(collectLog) << "the device manager cannot be asked";
        return records;
    }
    for (const QString& subsystem : subsystems())
        udev_enumerate_add_match_subsystem(enumerate.get(), subsystem.toUtf8().constData());
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) {
        qCDebug(collectLog) << "the device manager's scan failed";
        return records;
    }

    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        // A device that cannot be opened from its syspath, for example one gone since the scan, is
        // skipped.
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!device)
            continue;
        DeviceRecord record{.subsystem = toText(udev_device_get_subsystem(device.get())),
                            .name = toText(udev_device_get_sysname(device.get())),
                            .type = toText(udev_device_get_devtype(device.get())),
                            .properties = {},
                            .attributes = {}};
        for (const char* name : Properties) {
            if (const QString value = toText(udev_device_get_property_value(device.get(), name));
                !value.isEmpty())
                record.properties.insert(QString::fromLatin1(name), value);
        }
        for (const char* name : Attributes) {
            if (const QString value = toText(udev_device_get_sysattr_value(device.get(), name));
                !value.isEmpty())
                record.attributes.insert(QString::fromLatin1(name), value);
        }
        records.push_back(std::move(record));
    }
    return records;
}

HardwareList::Groups HardwareList::group(const std::vector<DeviceRecord>& records) {
    Groups groups;
    for (const DeviceRecord& record : records) {
        // A record without a subsystem would otherwise form a group under an empty key.
        if (record.subsystem.isEmpty() || !wanted(record))
            continue;
        groups[record.subsystem].push_back({.name = record.name, .description = describe(record)});
    }
    // QString < compares code units, so "sda" sorts before "sdb" but "card10" before "card2".
    for (auto& [subsystem, devices] : groups)
        std::sort(devices.begin(), devices.end(),
                  [](const Device& a, const Device& b) { return a.name < b.name; });
    return groups;
}

HardwareList::Groups HardwareList::collect() {
    return group(readDevices());
}

QString HardwareList::text(const Groups& groups) {
    // Groups only come into being through push_back, so an empty map means no device passed
    // wanted().
    if (groups.empty())
        return QStringLiteral("(no devices could be listed)");
    QStringList lines;
    for (const auto& [subsystem, devices] : groups) {
        lines.append(subsystem + u':');
        // Example: "block:" then "  sda  Foo Bar"; a device without a description shows only its
        // name.
        for (const Device& device : devices)
            lines.append(device.description.isEmpty()
                             ? QStringLiteral("  %1").arg(device.name)
                             : QStringLiteral("  %1  %2").arg(device.name, device.description));
    }
    return lines.join(u'\n');
}

} // namespace rozpakuj::errorreport
