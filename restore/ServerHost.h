#pragma once

#include <QString>

#include <optional>

namespace rozpakuj::ServerHost {

// A name on a server split in two: the host as the client library takes it
// (with a "/port" suffix if one was typed) and the path on that host.
struct ServerPath {
    QString host;
    QString path;
};

// A name on a server, in the forms the client library reads: "host:path",
// "host/port:path" and, for an IPv6 address, "[addr]:path", "[addr]/port:path"
// or "[addr]:port:path" (given back as "[addr]/port"). A host is text before a
// ":" that comes before the first "/", a port digits only: "dane/a:b.fdb" is
// a relative name on this machine. Nothing for any other path.
[[nodiscard]] std::optional<ServerPath> split(const QString& path);

// "localhost", "127.0.0.1", "::1" and this machine's own host name, without
// regard to case; a "/port" suffix does not count.
[[nodiscard]] bool isThisMachine(const QString& host);

// The same server: equal names without regard to case, or both this machine.
[[nodiscard]] bool sameHost(const QString& first, const QString& second);

} // namespace rozpakuj::ServerHost
