#include "LocalPath.h"

#include <QtGlobal>

namespace rozpakuj {

bool isLocalPath(const QString& path) {
    if (path.isEmpty())
        return true;
    if (path.contains(QLatin1String("\\\\")) || path.contains(QLatin1String("//")))
        return false;
    const char16_t first = path.front().unicode();
    const char16_t upper = (first >= u'a' && first <= u'z') ? char16_t(first - u'a' + u'A') : first;
    if (upper >= u'A' && upper <= u'Z')
        return true;
#ifndef Q_OS_WIN
    // A network name was refused above, so a leading "/" is a single one here.
    if (first == u'/')
        return true;
#endif
    return false;
}

} // namespace rozpakuj
