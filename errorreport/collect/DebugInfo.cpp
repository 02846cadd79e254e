#include "collect/DebugInfo.h"

#include "capture/Demangle.h"
#include "collect/LazyLibraries.h"
#include "collect/Log.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <sys/uio.h>
#include <ucontext.h>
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

QString demangle(const char* name) {
    if (name == nullptr)
        return {};
    // Dynamic symbols may carry a version ("name@@GLIBC_2.34"), which the
    // demangler does not accept and a reader does not need.
    QByteArray bare(name);
    if (const qsizetype at = bare.indexOf('@'); at > 0)
        bare.truncate(at);
    return demangled(bare.constData());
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

// Unwinding one thread of a stopped process from its saved registers: the
// thread's state comes from those, its memory through the kernel.
struct UnwindTarget {
    pid_t process;
    pid_t thread;
    Dwarf_Word registers[17]; // x86-64 DWARF numbering: rax rdx rcx rbx rsi rdi rbp rsp r8-r15 rip
    bool given = false;
};

pid_t nextThread(Dwfl*, void* argument, void** threadArgument) {
    auto* target = static_cast<UnwindTarget*>(argument);
    if (target->given)
        return 0;
    target->given = true;
    *threadArgument = target;
    return target->thread;
}

bool readWord(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* argument) {
    const auto* target = static_cast<const UnwindTarget*>(argument);
    iovec local{result, sizeof *result};
    iovec remote{reinterpret_cast<void*>(address), sizeof *result};
    return process_vm_readv(target->process, &local, 1, &remote, 1, 0) == ssize_t(sizeof *result);
}

bool initialRegisters(Dwfl_Thread* thread, void* argument) {
    const auto* target = static_cast<const UnwindTarget*>(argument);
    dw().dwfl_thread_state_register_pc(thread, target->registers[16]);
    return dw().dwfl_thread_state_registers(thread, 0, 17, target->registers);
}

const Dwfl_Thread_Callbacks unwindCallbacks = {
    .next_thread = nextThread,
    .get_thread = nullptr,
    .memory_read = readWord,
    .set_initial_registers = initialRegisters,
    .detach = nullptr,
    .thread_detach = nullptr,
};

int keepFrame(Dwfl_Frame* frame, void* argument) {
    auto& frames = *static_cast<std::vector<void*>*>(argument);
    Dwarf_Addr pc = 0;
    bool exact = false;
    if (!dw().dwfl_frame_pc(frame, &pc, &exact) || frames.size() >= 256)
        return DWARF_CB_ABORT;
    frames.push_back(reinterpret_cast<void*>(pc));
    return DWARF_CB_OK;
}

} // namespace

struct DebugInfo::Private {
    pid_t process = 0;
    // Outlives `dwfl`, which keeps a pointer to it.
    Dwfl_Callbacks callbacks{};
    DwflPtr dwfl;
    UnwindTarget target{};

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
        const int failed =
            dw().dwfl_linux_proc_report(dwfl.get(), process != 0 ? process : getpid());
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

std::vector<std::pair<long, std::vector<void*>>> DebugInfo::otherThreads(int skipThread) {
    struct Walk {
        int skip;
        std::vector<std::pair<long, std::vector<void*>>> threads;
    } walk{skipThread, {}};
    if (d_->process == 0)
        return {};
    // A Dwfl of its own: the one that unwinds the crashed thread has its
    // state from the saved registers; these threads are read by tracing.
    Dwfl_Callbacks callbacks{};
    callbacks.find_elf = dw().dwfl_linux_proc_find_elf;
    callbacks.find_debuginfo = dw().dwfl_standard_find_debuginfo;
    DwflPtr dwfl(dw().dwfl_begin(&callbacks));
    if (!dwfl)
        return {};
    dw().dwfl_report_begin(dwfl.get());
    const int failed = dw().dwfl_linux_proc_report(dwfl.get(), d_->process);
    if (dw().dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0 || failed != 0 ||
        dw().dwfl_linux_proc_attach(dwfl.get(), d_->process, false) != 0) {
        qCDebug(collectLog) << "cannot read the other threads:" << dw().dwfl_errmsg(-1);
        return {};
    }
    dw().dwfl_getthreads(
        dwfl.get(),
        [](Dwfl_Thread* thread, void* argument) -> int {
            auto& walk = *static_cast<Walk*>(argument);
            const pid_t tid = dw().dwfl_thread_tid(thread);
            if (tid == walk.skip)
                return DWARF_CB_OK;
            std::vector<void*> frames;
            dw().dwfl_thread_getframes(thread, keepFrame, &frames);
            walk.threads.emplace_back(long(tid), std::move(frames));
            return DWARF_CB_OK;
        },
        &walk);
    return walk.threads; // ending the Dwfl lets the threads go on
}

DebugInfo::DebugInfo(int process) : d_(std::make_unique<Private>()) {
    d_->process = process;
}

std::vector<void*> DebugInfo::unwind(int thread, const std::vector<std::uint64_t>& saved) {
    std::vector<void*> frames;
#if defined(__x86_64__)
    if (saved.size() < std::size_t(NGREG) || d_->process == 0 || (!d_->dwfl && !d_->report()))
        return frames;
    UnwindTarget& target = d_->target;
    target = UnwindTarget{.process = d_->process, .thread = thread, .registers = {}};
    const int order[17] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                           REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                           REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int i = 0; i < 17; ++i)
        target.registers[i] = saved[std::size_t(order[i])];
    // Once per Dwfl: the helper unwinds one thread of one process.
    if (!dw().dwfl_attach_state(d_->dwfl.get(), nullptr, d_->process, &unwindCallbacks, &target)) {
        qCDebug(collectLog) << "cannot unwind:" << dw().dwfl_errmsg(-1);
        return frames;
    }
    if (dw().dwfl_getthread_frames(d_->dwfl.get(), thread, keepFrame, &frames) != 0 &&
        frames.empty())
        qCDebug(collectLog) << "unwinding stopped:" << dw().dwfl_errmsg(-1);
#else
    (void)thread;
    (void)saved;
#endif
    return frames;
}

DebugInfo::~DebugInfo() = default;

SymbolInfo DebugInfo::symbolize(std::uintptr_t address, SymbolLookup lookup, bool& refreshed) {
    return d_->symbolize(address, lookup, refreshed);
}

} // namespace rozpakuj::errorreport
