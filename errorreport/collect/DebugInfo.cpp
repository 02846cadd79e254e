#include "collect/DebugInfo.h"

#include "collect/LazyLibraries.h"
#include "collect/Log.h"

#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>

namespace rozpakuj::errorreport {

namespace {

// libdw is opened the first time a report needs a name (see LazyLibraries).
const LibDwApi& dw() {
    return *libDwApi();
}

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dw().dwfl_end(dwfl); }
};
using DwflPtr = std::unique_ptr<Dwfl, DwflDeleter>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

QString demangle(const char* name) {
    if (name == nullptr)
        return {};
    // Dynamic symbols may carry a version ("name@@GLIBC_2.34"), which the
    // demangler does not accept and a reader does not need.
    QByteArray bare(name);
    if (const qsizetype at = bare.indexOf('@'); at > 0)
        bare.truncate(at);
    int status = 0;
    std::unique_ptr<char, FreeDeleter> plain(
        abi::__cxa_demangle(bare.constData(), nullptr, nullptr, &status));
    return QString::fromUtf8(status == 0 && plain ? QByteArray(plain.get()) : bare);
}

// Name of file number `index` of the compilation unit `cu`.
QString unitFile(Dwarf_Die* cu, Dwarf_Word index) {
    Dwarf_Files* files = nullptr;
    size_t count = 0;
    if (dw().dwarf_getsrcfiles(cu, &files, &count) != 0 || index >= count)
        return {};
    const char* name = dw().dwarf_filesrc(files, index, nullptr, nullptr);
    return name ? QString::fromUtf8(name) : QString();
}

// The concrete DIE of the function (not inlined) that holds `pc`, searched
// through namespaces and classes.
bool findFunction(Dwarf_Die* parent, Dwarf_Addr pc, Dwarf_Die* found) {
    Dwarf_Die child;
    if (dw().dwarf_child(parent, &child) != 0)
        return false;
    do {
        switch (dw().dwarf_tag(&child)) {
        case DW_TAG_subprogram:
            if (dw().dwarf_haspc(&child, pc) == 1) {
                *found = child;
                return true;
            }
            break;
        case DW_TAG_namespace:
        case DW_TAG_class_type:
        case DW_TAG_structure_type:
        case DW_TAG_union_type:
            if (findFunction(&child, pc, found))
                return true;
            break;
        default:
            break;
        }
    } while (dw().dwarf_siblingof(&child, &child) == 0);
    return false;
}

// The outermost piece of inlined code inside `scope` that holds `pc`.
bool findOutermostInline(Dwarf_Die* scope, Dwarf_Addr pc, Dwarf_Die* found) {
    Dwarf_Die child;
    if (dw().dwarf_child(scope, &child) != 0)
        return false;
    do {
        const int tag = dw().dwarf_tag(&child);
        if ((tag == DW_TAG_inlined_subroutine || tag == DW_TAG_lexical_block) &&
            dw().dwarf_haspc(&child, pc) == 1) {
            if (tag == DW_TAG_inlined_subroutine) {
                *found = child;
                return true;
            }
            return findOutermostInline(&child, pc, found);
        }
    } while (dw().dwarf_siblingof(&child, &child) == 0);
    return false;
}

// Source position inside the function that the ELF symbol names. When the
// address lies in code inlined into that function, the line table gives the
// inlined code's own position; the call site of the outermost inlined piece
// is the line that belongs to the named function.
void fillLines(Dwfl_Module* module, Dwarf_Addr address, SymbolInfo& info) {
    if (Dwfl_Line* line = dw().dwfl_module_getsrc(module, address)) {
        int lineNo = 0;
        if (const char* file =
                dw().dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
            info.sourceFile = QString::fromUtf8(file);
            info.line = lineNo;
        }
    }

    Dwarf_Addr bias = 0;
    Dwarf_Die* cu = dw().dwfl_module_addrdie(module, address, &bias);
    Dwarf_Die function;
    if (cu == nullptr || !findFunction(cu, address - bias, &function))
        return;
    int declLine = 0;
    if (dw().dwarf_decl_line(&function, &declLine) == 0)
        info.functionLine = declLine;

    Dwarf_Die inlined;
    if (!findOutermostInline(&function, address - bias, &inlined))
        return;
    Dwarf_Attribute attr;
    Dwarf_Word callLine = 0;
    Dwarf_Word callFile = 0;
    if (dw().dwarf_formudata(dw().dwarf_attr(&inlined, DW_AT_call_line, &attr), &callLine) == 0 &&
        dw().dwarf_formudata(dw().dwarf_attr(&inlined, DW_AT_call_file, &attr), &callFile) == 0) {
        const QString file = unitFile(cu, callFile);
        if (!file.isEmpty()) {
            info.sourceFile = file;
            info.line = int(callLine);
        }
    }
}

} // namespace

struct DebugInfo::Private {
    // Outlives `dwfl`, which keeps a pointer to it.
    Dwfl_Callbacks callbacks{};
    DwflPtr dwfl;

    // (Re)reads the process's module map; modules already known are kept.
    bool report() {
        if (!dwfl) {
            // A debug-information server would be asked over the network
            // while an error is being reported; the local files must do.
            unsetenv("DEBUGINFOD_URLS");
            if (libDwApi() == nullptr) {
                qCDebug(collectLog) << "no debug information: libdw cannot be loaded";
                return false;
            }
            callbacks.find_elf = dw().dwfl_linux_proc_find_elf;
            callbacks.find_debuginfo = dw().dwfl_standard_find_debuginfo;
            dwfl.reset(dw().dwfl_begin(&callbacks));
            if (!dwfl) {
                qCDebug(collectLog) << "no debug information:" << dw().dwfl_errmsg(-1);
                return false;
            }
        }
        dw().dwfl_report_begin_add(dwfl.get());
        const int failed = dw().dwfl_linux_proc_report(dwfl.get(), getpid());
        if (dw().dwfl_report_end(dwfl.get(), nullptr, nullptr) == 0 && failed == 0)
            return true;
        qCDebug(collectLog) << "the module map was not read whole:" << dw().dwfl_errmsg(-1);
        return false;
    }

    Dwfl_Module* moduleOf(Dwarf_Addr address, bool& refreshed) {
        if (!dwfl && !report())
            return nullptr;
        Dwfl_Module* module = dw().dwfl_addrmodule(dwfl.get(), address);
        if (module == nullptr && !refreshed) {
            refreshed = true;
            report();
            module = dw().dwfl_addrmodule(dwfl.get(), address);
        }
        return module;
    }

    SymbolInfo symbolize(std::uintptr_t address, SymbolLookup lookup, bool& refreshed) {
        SymbolInfo info;
        info.address = address;
        if (address == 0)
            return info;
        const Dwarf_Addr probe = lookup == SymbolLookup::ReturnAddress ? address - 1 : address;
        Dwfl_Module* module = moduleOf(probe, refreshed);
        if (module == nullptr)
            return info;

        Dwarf_Addr start = 0;
        const char* name = dw().dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
        info.modulePath = QString::fromUtf8(name ? name : "");
        info.moduleBase = std::uintptr_t(start);

        GElf_Off offset = 0;
        GElf_Sym symbol{};
        if (const char* symbolName = dw().dwfl_module_addrinfo(module, probe, &offset, &symbol,
                                                               nullptr, nullptr, nullptr)) {
            info.function = demangle(symbolName);
            info.functionStart = std::uintptr_t(probe - offset);
            info.functionSize = symbol.st_size;
        }
        fillLines(module, probe, info);
        return info;
    }
};

DebugInfo::DebugInfo() : d_(std::make_unique<Private>()) {}

DebugInfo::~DebugInfo() = default;

SymbolInfo DebugInfo::symbolize(std::uintptr_t address, SymbolLookup lookup, bool& refreshed) {
    return d_->symbolize(address, lookup, refreshed);
}

} // namespace rozpakuj::errorreport
