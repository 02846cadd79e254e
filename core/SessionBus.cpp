/*
 * Finds the desktop session's D-Bus address without ever causing a bus to be started. An announced
 * address is used as is unless it would autolaunch; otherwise the runtime folder's "bus" entry is
 * used, but only if it is a socket. keepFromStarting plants NoBusAddress when nothing is found,
 * and sessionEnvironment strips that marker for child programs.
 */
#include "core/SessionBus.h"

#include <QFile>

#include <sys/stat.h>

namespace rozpakuj::SessionBus {
namespace {

// D-Bus addresses escape every byte but these as %XX.
QString escapedValue(const QByteArray& bytes) {
    QString text;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // Example: "/run/user/1000/bus" stays as written, while a space (0x20) becomes "%20".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' || c == '.' ||
                           c == '\\' || c == '*';
        text += plain ? QString(QChar(c)) : QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return text;
}

} // namespace

std::optional<QString> address(const QString& announced, const QString& runtimeFolder) {
    if (!announced.trimmed().isEmpty()) {
        // contains, not a prefix test, because an address may list several transports separated by
        // semicolons.
        if (announced.contains(QLatin1String("autolaunch:")) ||
            announced.trimmed() == QLatin1String(NoBusAddress))
            return std::nullopt;
        return announced;
    }
    if (runtimeFolder.isEmpty())
        return std::nullopt;
    const QByteArray socket = QFile::encodeName(runtimeFolder + QStringLiteral("/bus"));
    struct stat info {};
    // A missing entry or anything but a socket counts as no bus.
    if (::stat(socket.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return QStringLiteral("unix:path=") + escapedValue(socket);
}

std::optional<QString> address() {
    return address(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                   qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

void keepFromStarting() {
    if (!address())
        qputenv("DBUS_SESSION_BUS_ADDRESS", NoBusAddress);
}

QProcessEnvironment sessionEnvironment(QProcessEnvironment environment) {
    const QString variable = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    if (environment.value(variable) == QLatin1String(NoBusAddress))
        environment.remove(variable);
    return environment;
}

} // namespace rozpakuj::SessionBus
