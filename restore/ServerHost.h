#pragma once

#include <QString>

namespace rozpakuj::ServerHost {

// The parts of a name on a server ("host:/data/x.fdb", see IsServerPath):
// the host (with a "/port" suffix if typed) and the path on that host.
[[nodiscard]] QString hostOf(const QString& serverPath);
[[nodiscard]] QString pathOn(const QString& serverPath);

// "localhost", "127.0.0.1", "::1" and this machine's own host name, without
// regard to case; a "/port" suffix does not count.
[[nodiscard]] bool isThisMachine(const QString& host);

// The same server: equal names without regard to case, or both this machine.
[[nodiscard]] bool sameHost(const QString& first, const QString& second);

} // namespace rozpakuj::ServerHost
