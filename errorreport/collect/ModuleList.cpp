#include "collect/ModuleList.h"

#include "core/ProgramIdentity.h"

#include <QFileInfo>
#include <QStringList>

#include <link.h>

#include <limits>

namespace rozpakuj::errorreport {

namespace {

int addModule(dl_phdr_info* info, size_t, void* data) {
    auto& modules = *static_cast<std::vector<ModuleList::Module>*>(data);
    std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
    std::uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        low = std::min<std::uintptr_t>(low, info->dlpi_addr + header.p_vaddr);
        high = std::max<std::uintptr_t>(high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
    if (high == 0)
        return 0;
    // The executable comes first and has no name here.
    QString path = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
    if (path.isEmpty() && modules.empty())
        path = ProgramIdentity::executableFile();
    modules.push_back({.path = path, .base = low, .size = high - low});
    return 0;
}

} // namespace

std::vector<ModuleList::Module> ModuleList::collect() {
    std::vector<Module> modules;
    dl_iterate_phdr(addModule, &modules);
    return modules;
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
