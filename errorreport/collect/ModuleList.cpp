#include "collect/ModuleList.h"

#include "core/ProgramIdentity.h"

#include <QFileInfo>
#include <QStringList>

#include <link.h>

#include <algorithm>
#include <limits>

namespace rozpakuj::errorreport {

namespace {

int addObject(dl_phdr_info* info, size_t, void* data) {
    auto& objects = *static_cast<std::vector<ModuleList::LoadedObject>*>(data);
    ModuleList::LoadedObject object{
        .name = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : ""), .segments = {}};
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
            object.segments.emplace_back(info->dlpi_addr + header.p_vaddr, header.p_memsz);
    }
    objects.push_back(std::move(object));
    return 0;
}

} // namespace

std::vector<ModuleList::LoadedObject> ModuleList::loadedObjects() {
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(addObject, &objects);
    return objects;
}

std::vector<ModuleList::Module> ModuleList::modules(const std::vector<LoadedObject>& objects,
                                                    const QString& executablePath) {
    std::vector<Module> result;
    for (const LoadedObject& object : objects) {
        std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
        std::uintptr_t high = 0;
        for (const auto& [start, size] : object.segments) {
            low = std::min(low, start);
            high = std::max<std::uintptr_t>(high, start + size);
        }
        if (high == 0)
            continue;
        // The executable comes first and has no name here.
        const QString path = object.name.isEmpty() && result.empty() ? executablePath : object.name;
        result.push_back({.path = path, .base = low, .size = high - low});
    }
    return result;
}

std::vector<ModuleList::LoadedObject> ModuleList::objectsOfMap(const QByteArray& maps,
                                                               const QString& executablePath) {
    std::vector<LoadedObject> objects;
    for (const QByteArray& line : maps.split('\n')) {
        // start-end perms offset device inode path
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 6 || !parts[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        bool okStart = false;
        bool okEnd = false;
        const std::uintptr_t start = range.value(0).toULongLong(&okStart, 16);
        const std::uintptr_t end = range.value(1).toULongLong(&okEnd, 16);
        if (!okStart || !okEnd || end <= start)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf(parts[5])));
        const QString name = path == executablePath ? QString() : path;
        auto same = std::find_if(objects.begin(), objects.end(),
                                 [&](const LoadedObject& o) { return o.name == name; });
        if (same == objects.end()) {
            objects.push_back({name, {}});
            same = objects.end() - 1;
        }
        same->segments.emplace_back(start, end - start);
    }
    std::stable_partition(objects.begin(), objects.end(),
                          [](const LoadedObject& o) { return o.name.isEmpty(); });
    return objects;
}

std::vector<ModuleList::Module> ModuleList::collect() {
    return modules(loadedObjects(), ProgramIdentity::executableFile());
}

QString ModuleList::text(const std::vector<Module>& modules) {
    QStringList lines;
    for (const Module& m : modules)
        lines.append(QStringLiteral("0x%1  %2  %3")
                         .arg(m.base, 16, 16, QLatin1Char('0'))
                         .arg(m.size, 8, 16, QLatin1Char('0'))
                         .arg(m.path.isEmpty() ? QStringLiteral("?") : m.path));
    return lines.join(u'\n');
}

} // namespace rozpakuj::errorreport
