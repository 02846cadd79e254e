/*
 * Builds the module list of a crash report. Each loaded object's load segments are merged into one
 * address span. The objects come either from this process's dynamic loader (loadedObjects) or from
 * another process's memory-map text (objectsOfMap). Both sources put the executable first under an
 * empty name, and modules relies on that to give it executablePath. collect chains the loader path
 * with addBuildIds, which reads each module file's ELF notes, and text prints one line per module.
 */
#include "collect/ModuleList.h"

#include "core/ProgramIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <link.h>

#include <algorithm>
#include <limits>

namespace rozpakuj::errorreport {

namespace {

// Callback for dl_iterate_phdr, run once per loaded object; returning 0 keeps the iteration going.
// Only PT_LOAD headers count, and dlpi_addr plus p_vaddr is where each segment sits in this
// process.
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
        // Starting at the extremes lets any segment narrow them. For example, segments (0x1000,
        // 0x200) and (0x3000, 0x100) give low 0x1000 and high 0x3100, so base 0x1000 and size
        // 0x2100.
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
        // Anonymous mappings have no sixth field, and entries such as [heap] or [stack] do not
        // start with '/', so only mapped files remain.
        if (parts.size() < 6 || !parts[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = parts[0].split('-');
        bool okStart = false;
        bool okEnd = false;
        const std::uintptr_t start = range.value(0).toULongLong(&okStart, 16);
        const std::uintptr_t end = range.value(1).toULongLong(&okEnd, 16);
        if (!okStart || !okEnd || end <= start)
            continue;
        // The path is cut from the raw line where its first word begins, so blanks inside it,
        // which simplified() and split() would lose, are kept.
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf(parts[5])));
        // The executable goes under an empty name, as the loader lists it, so modules()
        // substitutes executablePath.
        const QString name = path == executablePath ? QString() : path;
        auto same = std::find_if(objects.begin(), objects.end(),
                                 [&](const LoadedObject& o) { return o.name == name; });
        if (same == objects.end()) {
            objects.push_back({name, {}});
            same = objects.end() - 1;
        }
        same->segments.emplace_back(start, end - start);
    }
    // Moves the unnamed executable to the front and keeps the other objects in map order, since
    // modules() names only the first one.
    std::stable_partition(objects.begin(), objects.end(),
                          [](const LoadedObject& o) { return o.name.isEmpty(); });
    return objects;
}

std::vector<ModuleList::Module> ModuleList::collect() {
    std::vector<Module> result = modules(loadedObjects(), ProgramIdentity::executableFile());
    addBuildIds(result);
    return result;
}

namespace {

template <typename T> T le(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<T>(bytes.constData() + at);
}

// The build-id among the notes of one note segment.
QString buildIdOfNotes(const QByteArray& notes) {
    constexpr quint32 GnuBuildId = 3; // NT_GNU_BUILD_ID
    qint64 at = 0;
    // Each note is a 12-byte header (name size, description size, type) followed by the name and
    // the description, each padded to a multiple of 4. For example, name size 4 and description
    // size 20 at offset 0 put the description at 16 and the next note at 36.
    while (at + 12 <= notes.size()) {
        const quint32 nameSize = le<quint32>(notes, at);
        const quint32 descSize = le<quint32>(notes, at + 4);
        const quint32 type = le<quint32>(notes, at + 8);
        const qint64 name = at + 12;
        const qint64 desc = name + ((qint64(nameSize) + 3) & ~qint64(3));
        const qint64 next = desc + ((qint64(descSize) + 3) & ~qint64(3));
        if (next > notes.size() || next <= at)
            break;
        // Only a note of that type owned by "GNU" with a non-empty description is taken, and the
        // first such note wins.
        if (type == GnuBuildId && nameSize == 4 && notes.mid(name, 4) == QByteArray("GNU\0", 4) &&
            descSize > 0)
            return QString::fromLatin1(notes.mid(desc, descSize).toHex());
        at = next;
    }
    return {};
}

} // namespace

QString ModuleList::buildIdOfFile(const QString& path) {
    // The program headers' note segments, as the loader sees the file:
    // little-endian ELF64 and ELF32.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(64);
    // 52 bytes is the ELF32 header size; byte 5 equal to 1 means little-endian, the only encoding
    // le() reads.
    if (header.size() < 52 ||
        !header.startsWith("\x7f"
                           "ELF") ||
        header[5] != 1)
        return {};
    // Byte 4 is the class: 2 means ELF64, and any other value is read as ELF32, whose shorter
    // header the check above covered.
    const bool is64 = header[4] == 2;
    if (is64 && header.size() < 64)
        return {};
    const qint64 phoff = is64 ? qint64(le<quint64>(header, 0x20)) : le<quint32>(header, 0x1C);
    const int phentsize = le<quint16>(header, is64 ? 0x36 : 0x2A);
    const int phnum = le<quint16>(header, is64 ? 0x38 : 0x2C);
    if (phoff <= 0 || phnum == 0 || phentsize < (is64 ? 56 : 32) || !file.seek(phoff))
        return {};
    const QByteArray table = file.read(qint64(phnum) * phentsize);
    if (table.size() != qint64(phnum) * phentsize)
        return {};
    constexpr quint32 Note = 4; // PT_NOTE
    for (int i = 0; i < phnum; ++i) {
        const qint64 at = qint64(i) * phentsize;
        if (le<quint32>(table, at) != Note)
            continue;
        const qint64 offset =
            is64 ? qint64(le<quint64>(table, at + 8)) : le<quint32>(table, at + 4);
        const qint64 size =
            is64 ? qint64(le<quint64>(table, at + 32)) : le<quint32>(table, at + 16);
        // Offset and file size of the note segment. Segments over 64 KiB are skipped, so a bad
        // header cannot make it read a huge block.
        if (offset <= 0 || size <= 0 || size > (1 << 16) || !file.seek(offset))
            continue;
        const QString id = buildIdOfNotes(file.read(size));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

void ModuleList::addBuildIds(std::vector<Module>& modules) {
    for (Module& module : modules)
        module.buildId = buildIdOfFile(module.path);
}

// Each line looks like "0x00007f12ab340000  00021000  /usr/lib/libc.so.6": the base in 16 hex
// digits, the size in 8, then the build-id when it is known.
QString ModuleList::text(const std::vector<Module>& modules) {
    QStringList lines;
    for (const Module& m : modules)
        lines.append(
            QStringLiteral("0x%1  %2  %3%4")
                .arg(m.base, 16, 16, QLatin1Char('0'))
                .arg(m.size, 8, 16, QLatin1Char('0'))
                .arg(m.path.isEmpty() ? QStringLiteral("?") : m.path,
                     m.buildId.isEmpty() ? QString() : QStringLiteral("  build-id ") + m.buildId));
    return lines.join(u'\n');
}

} // namespace rozpakuj::errorreport
