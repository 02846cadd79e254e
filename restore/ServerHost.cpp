/*
 * Splits a server-side database name into its host and path, and decides whether a host is this
 * machine or two hosts are the same server. The split handles bracketed IPv6 addresses and plain
 * hosts separately, with an optional "/port" after the host. withoutPort strips that port and the
 * brackets, so isThisMachine compares a bare name with the loopback names and gethostname.
 * sameHost first compares whole names, then accepts two names for this machine only when their
 * port parts are also equal.
 */
#include "ServerHost.h"

#include <QStringList>

#include <unistd.h>

#include <climits>

namespace rozpakuj::ServerHost {
namespace {

// Only the text before the first '/' is kept: "[::1]/3051" gives "[::1]", then "::1" once the
// brackets are dropped.
QString withoutPort(const QString& host) {
    // "host/3051" names a port; an IPv6 address in brackets may hold none.
    QString name = host.section(QLatin1Char('/'), 0, 0).trimmed();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

QString thisHostName() {
    // The buffer is zero-filled and gethostname gets one byte less, so the last byte stays zero
    // even if a long name is cut without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

} // namespace

std::optional<ServerPath> split(const QString& path) {
    // Counts ASCII digits from `from`. The < 0x80 test is needed because isDigit alone also
    // accepts non-ASCII digits.
    const auto digitsAt = [&path](qsizetype from) {
        qsizetype end = from;
        while (end < path.size() && path.at(end).isDigit() && path.at(end).unicode() < 0x80)
            ++end;
        return end - from;
    };
    if (path.startsWith(QLatin1Char('['))) {
        // The colons inside the brackets belong to the address.
        const qsizetype close = path.indexOf(QLatin1Char(']'));
        // A close of -1 (no ']') or 0..1 ("[]") is refused, and so is a bracket with nothing after
        // it.
        if (close < 2 || close + 1 >= path.size())
            return std::nullopt;
        const QString address = path.left(close + 1);
        const qsizetype after = close + 1;
        // For "[::1]/3051:/x.fdb": close=4, after=5, '/' at 5, port=4 digits and ':' at 10, so the
        // host is "[::1]/3051" and the path is "/x.fdb".
        const qsizetype port = digitsAt(after + 1);
        const bool portFollows =
            port > 0 && after + 1 + port < path.size() && path.at(after + 1 + port) == u':';
        if (path.at(after) == u'/' && portFollows) {
            return ServerPath{.host = path.left(after + 1 + port),
                              .path = path.mid(after + 1 + port + 1)};
        }
        if (path.at(after) != u':')
            return std::nullopt;
        // "[::1]:3051:/x.fdb" is given back with the host rewritten as "[::1]/3051", the same as
        // the slash form.
        if (portFollows) {
            return ServerPath{.host = address + u'/' + path.mid(after + 1, port),
                              .path = path.mid(after + 1 + port + 1)};
        }
        // "[::1]:/x.fdb" gives host "[::1]". Digits after the colon with no second colon stay in
        // the path.
        return ServerPath{.host = address, .path = path.mid(after + 1)};
    }
    const qsizetype colon = path.indexOf(QLatin1Char(':'));
    // A name with no colon, or one that starts with a colon, has no host.
    if (colon <= 0)
        return std::nullopt;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const bool plainHost = slash < 0 || colon < slash;
    // "localhost/3051:/x.fdb": a port between the host and the colon.
    const bool hostWithPort =
        slash > 0 && digitsAt(slash + 1) == colon - slash - 1 && colon - slash - 1 > 0;
    if (!plainHost && !hostWithPort)
        return std::nullopt;
    // The host is everything before the first colon, with any port included.
    return ServerPath{.host = path.left(colon), .path = path.mid(colon + 1)};
}

bool isThisMachine(const QString& host) {
    const QString name = withoutPort(host);
    if (name.isEmpty())
        return false;
    static const QStringList loopback{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("::1")};
    if (loopback.contains(name, Qt::CaseInsensitive))
        return true;
    const QString own = thisHostName();
    // If gethostname failed, the own name is empty and never matches.
    return !own.isEmpty() && name.compare(own, Qt::CaseInsensitive) == 0;
}

bool sameHost(const QString& first, const QString& second) {
    const QString a = withoutPort(first);
    const QString b = withoutPort(second);
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Whole names, ports included, are compared without regard to case: "Host/3051" equals
    // "host/3051".
    if (first.trimmed().compare(second.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    return isThisMachine(a) && isThisMachine(b) &&
           first.section(QLatin1Char('/'), 1) == second.section(QLatin1Char('/'), 1);
}

} // namespace rozpakuj::ServerHost
