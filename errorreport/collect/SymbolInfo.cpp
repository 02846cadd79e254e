#include "collect/SymbolInfo.h"

namespace rozpakuj::errorreport {

// Yields the text after modulePath's last slash, or all of it when there is no slash.
QString SymbolInfo::moduleName() const {
    return modulePath.mid(modulePath.lastIndexOf(u'/') + 1);
}

} // namespace rozpakuj::errorreport
