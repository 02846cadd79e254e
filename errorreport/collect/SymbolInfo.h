#pragma once

#include <QString>

#include <cstdint>

namespace rozpakuj::errorreport {

// What a code address is, for its lookup.
enum class SymbolLookup {
    Exact,         // the address of an instruction (a signal's program counter)
    ReturnAddress, // the instruction after a call: its call is looked up
};

// What the debug information says about one code address. Fields that could
// not be found stay empty or zero.
struct SymbolInfo {
    std::uintptr_t address = 0; // as captured (a return address is not adjusted)
    QString modulePath;
    std::uintptr_t moduleBase = 0;
    QString function; // demangled
    std::uintptr_t functionStart = 0;
    std::uint64_t functionSize = 0;
    QString sourceFile;
    int line = 0;         // line of the address inside `function`
    int functionLine = 0; // line where `function` is declared

    [[nodiscard]] bool hasModule() const { return !modulePath.isEmpty(); }
    [[nodiscard]] bool hasFunction() const { return functionStart != 0; }
    // File name of the module without its folder.
    [[nodiscard]] QString moduleName() const;
};

} // namespace rozpakuj::errorreport
