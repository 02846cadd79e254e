#pragma once

// The libraries that only a report needs, opened with dlopen the first time a
// report is built, so a program that never fails does not pay for loading and
// relocating them at start-up. Each is opened once and stays open: the
// function pointers below are kept for the life of the process.

#include <capstone/capstone.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

namespace rozpakuj::errorreport {

// The disassembler's functions.
struct CapstoneApi {
    decltype(&::cs_open) cs_open = nullptr;
    decltype(&::cs_disasm) cs_disasm = nullptr;
    decltype(&::cs_free) cs_free = nullptr;
    decltype(&::cs_close) cs_close = nullptr;
};

#define ROZPAKUJ_LIBDW_FUNCTIONS(X)                                                                \
    X(dwarf_attr)                                                                                  \
    X(dwarf_child)                                                                                 \
    X(dwarf_decl_line)                                                                             \
    X(dwarf_filesrc)                                                                               \
    X(dwarf_formudata)                                                                             \
    X(dwarf_getsrcfiles)                                                                           \
    X(dwarf_haspc)                                                                                 \
    X(dwarf_siblingof)                                                                             \
    X(dwarf_tag)                                                                                   \
    X(dwfl_addrmodule)                                                                             \
    X(dwfl_attach_state)                                                                           \
    X(dwfl_begin)                                                                                  \
    X(dwfl_end)                                                                                    \
    X(dwfl_errmsg)                                                                                 \
    X(dwfl_frame_pc)                                                                               \
    X(dwfl_getthread_frames)                                                                       \
    X(dwfl_getthreads)                                                                             \
    X(dwfl_lineinfo)                                                                               \
    X(dwfl_linux_proc_attach)                                                                      \
    X(dwfl_linux_proc_find_elf)                                                                    \
    X(dwfl_linux_proc_report)                                                                      \
    X(dwfl_module_addrdie)                                                                         \
    X(dwfl_module_addrinfo)                                                                        \
    X(dwfl_module_getsrc)                                                                          \
    X(dwfl_module_info)                                                                            \
    X(dwfl_report_begin)                                                                           \
    X(dwfl_report_begin_add)                                                                       \
    X(dwfl_report_end)                                                                             \
    X(dwfl_standard_find_debuginfo)                                                                \
    X(dwfl_thread_getframes)                                                                       \
    X(dwfl_thread_state_register_pc)                                                               \
    X(dwfl_thread_state_registers)                                                                 \
    X(dwfl_thread_tid)

// The symbolizer's functions.
struct LibDwApi {
#define ROZPAKUJ_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
    ROZPAKUJ_LIBDW_FUNCTIONS(ROZPAKUJ_DECLARE_FUNCTION)
#undef ROZPAKUJ_DECLARE_FUNCTION
};

// Null when the library or one of its functions cannot be found; the report
// then goes without that part. Safe to call from any thread.
[[nodiscard]] const CapstoneApi* capstoneApi();
[[nodiscard]] const LibDwApi* libDwApi();

} // namespace rozpakuj::errorreport
