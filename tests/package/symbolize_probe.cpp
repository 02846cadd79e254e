// Names addresses of one executable file the way the error reports do (libdw,
// the standard search for debug information), without running it:
//   symbolize_probe <executable> <debug folder>   < addresses (hex, one a line)
// prints "address<TAB>function<TAB>file:line" for each; an empty field when
// unknown. <debug folder> stands for /usr/lib/debug (the only place searched).
#include <elfutils/libdwfl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct DwflDeleter {
    void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <executable> <debug folder>\n", argv[0]);
        return 2;
    }
    unsetenv("DEBUGINFOD_URLS");
    char* debugPath = argv[2];
    Dwfl_Callbacks callbacks{};
    callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    callbacks.section_address = dwfl_offline_section_address;
    callbacks.debuginfo_path = &debugPath;
    std::unique_ptr<Dwfl, DwflDeleter> dwfl(dwfl_begin(&callbacks));
    if (!dwfl)
        return 1;
    Dwfl_Module* module = dwfl_report_offline(dwfl.get(), "program", argv[1], -1);
    if (module == nullptr || dwfl_report_end(dwfl.get(), nullptr, nullptr) != 0) {
        std::fprintf(stderr, "%s\n", dwfl_errmsg(-1));
        return 1;
    }
    Dwarf_Addr base = 0;
    dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const Dwarf_Addr address = base + std::strtoull(line, nullptr, 16);
        const char* function = dwfl_module_addrname(module, address);
        std::string source;
        if (Dwfl_Line* position = dwfl_module_getsrc(module, address)) {
            int number = 0;
            if (const char* file =
                    dwfl_lineinfo(position, nullptr, &number, nullptr, nullptr, nullptr))
                source = std::string(file) + ':' + std::to_string(number);
        }
        std::printf("%llx\t%s\t%s\n", static_cast<unsigned long long>(address - base),
                    function ? function : "", source.c_str());
    }
    return 0;
}
