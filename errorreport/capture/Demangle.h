#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// `name` as the source spells it: a mangled symbol or type name demangled,
// anything else (a C name, a name the demangler does not take) as it is.
// Empty for a null name.
[[nodiscard]] QString demangled(const char* name);

} // namespace rozpakuj::errorreport
