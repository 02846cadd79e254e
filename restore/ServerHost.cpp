#include "ServerHost.h"

#include <QStringList>

#include <unistd.h>

#include <climits>

namespace rozpakuj::ServerHost {
namespace {

QString withoutPort(const QString& host) {
    // "host/3051" names a port; an IPv6 address in brackets may hold none.
    QString name = host.section(QLatin1Char('/'), 0, 0).trimmed();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    return name;
}

QString thisHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

} // namespace

QString hostOf(const QString& serverPath) {
    return serverPath.left(serverPath.indexOf(QLatin1Char(':')));
}

QString pathOn(const QString& serverPath) {
    return serverPath.mid(serverPath.indexOf(QLatin1Char(':')) + 1);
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
    return !own.isEmpty() && name.compare(own, Qt::CaseInsensitive) == 0;
}

bool sameHost(const QString& first, const QString& second) {
    const QString a = withoutPort(first);
    const QString b = withoutPort(second);
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (first.trimmed().compare(second.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    return isThisMachine(a) && isThisMachine(b) &&
           first.section(QLatin1Char('/'), 1) == second.section(QLatin1Char('/'), 1);
}

} // namespace rozpakuj::ServerHost
