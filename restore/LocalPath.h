#pragma once

#include <QString>

namespace rozpakuj {

// Whether a database path names a file on this machine, so that its existence
// can be checked here: empty; or free of "\\" and "//" and beginning with a
// letter A-Z/a-z (a drive or a relative name) or, on POSIX, with "/".
[[nodiscard]] bool isLocalPath(const QString& path);

} // namespace rozpakuj
