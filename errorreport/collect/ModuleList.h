#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace rozpakuj::errorreport {

// The modules (executable and shared libraries) loaded into this process.
namespace ModuleList {

struct Module {
    QString path;
    std::uintptr_t base = 0; // lowest mapped address
    std::uint64_t size = 0;  // from the lowest to the highest mapped byte
    // The build-id of its file in hexadecimal, "" when unknown: the key under
    // which the matching debug information is found (/usr/lib/debug/.build-id/).
    QString buildId = {};
};

// One object as the dynamic loader lists it: its name ("" for the
// executable) and the address ranges of its loaded segments.
struct LoadedObject {
    QString name;
    std::vector<std::pair<std::uintptr_t, std::uint64_t>> segments; // start, size
};

// The loader's list for this process, executable first.
[[nodiscard]] std::vector<LoadedObject> loadedObjects();
// The modules of `objects`: each spans its segments; an object without any
// is left out; the first, unnamed, is the executable at `executablePath`.
[[nodiscard]] std::vector<Module> modules(const std::vector<LoadedObject>& objects,
                                          const QString& executablePath);
// The objects of another process from its memory map (/proc/<pid>/maps
// text): one per mapped file, the executable at `executablePath` first and
// unnamed, as the loader lists it.
[[nodiscard]] std::vector<LoadedObject> objectsOfMap(const QByteArray& maps,
                                                     const QString& executablePath);
// modules(loadedObjects()) for the running executable, with build-ids.
[[nodiscard]] std::vector<Module> collect();
// The GNU build-id note of the ELF file `path` in hexadecimal; "" when the
// file cannot be read or has none.
[[nodiscard]] QString buildIdOfFile(const QString& path);
// Fills in every module's build-id from its file.
void addBuildIds(std::vector<Module>& modules);
// One line a module: base, size, path, and the build-id when known.
[[nodiscard]] QString text(const std::vector<Module>& modules);

} // namespace ModuleList

} // namespace rozpakuj::errorreport
