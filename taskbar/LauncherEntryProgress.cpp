#include "LauncherEntryProgress.h"

#include "TaskbarLog.h"
#include "core/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace rozpakuj {
namespace {

// A bus that does not answer at once must not hold the window up.
constexpr int PingTimeoutMs = 250;

} // namespace

LauncherEntryProgress::LauncherEntryProgress(const QString& desktopId,
                                             std::optional<QString> busAddress)
    : desktopId_(desktopId), busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("rozpakuj-launcher-entry-%1").arg(quintptr(this), 0, 16)) {}

LauncherEntryProgress::~LauncherEntryProgress() {
    if (tried_)
        QDBusConnection::disconnectFromBus(connectionName_);
}

QString LauncherEntryProgress::objectPath() const {
    // Object paths allow letters, digits and "_" only.
    QString element;
    for (const QChar c : desktopId_)
        element += (c.isLetterOrNumber() && c.unicode() < 0x80) ? c : QLatin1Char('_');
    return QStringLiteral("/com/canonical/unity/launcherentry/") + element;
}

bool LauncherEntryProgress::connected() {
    if (tried_)
        return connected_;
    tried_ = true;
    const std::optional<QString> address = busAddress_ ? busAddress_ : SessionBus::address();
    if (!address) {
        qCDebug(taskbarLog) << "no session bus announced: no progress on the task bar";
        return false;
    }
    const QDBusConnection bus = QDBusConnection::connectToBus(*address, connectionName_);
    connected_ = bus.isConnected();
    if (!connected_)
        qCDebug(taskbarLog) << "session bus not reached:" << bus.lastError().message();
    return connected_;
}

void LauncherEntryProgress::show(std::optional<double> share) {
    if (!connected())
        return;
    QVariantMap properties;
    if (share)
        properties.insert(QStringLiteral("progress"), std::clamp(*share, 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), share.has_value());
    QDBusMessage update =
        QDBusMessage::createSignal(objectPath(), QLatin1String(Interface), QLatin1String(Signal));
    update << QStringLiteral("application://%1.desktop").arg(desktopId_) << properties;
    QDBusConnection bus(connectionName_);
    if (!bus.send(update)) {
        qCDebug(taskbarLog) << "launcher-entry signal not sent";
        return;
    }
    // Qt may pass queued signals to the bus out of order (seen with Qt 6.4);
    // one answered call after each puts it on the wire before the next, so
    // the last figure stays the last. At most a few updates a second.
    (void)bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus.Peer"),
                                                  QStringLiteral("Ping")),
                   QDBus::Block, PingTimeoutMs);
}

} // namespace rozpakuj
