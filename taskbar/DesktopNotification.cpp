/*
 * Sends desktop notifications over a private, named bus connection opened at the first show(), and
 * turns a click on one of them into activated(). connected() tries the connection once and keeps
 * the outcome in tried_ and connected_; on success it subscribes to the service's ActionInvoked
 * and NotificationClosed signals. show() sends Notify without waiting, and the id in the answer
 * goes into shown_ until NotificationClosed removes it, so only this object's open notifications
 * can emit activated(). The destructor drops the connection only when one was tried.
 */
#include "DesktopNotification.h"

#include "TaskbarLog.h"
#include "core/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace rozpakuj {

// Naming the connection after this object's address gives each instance its own connection, so one
// instance disconnecting leaves the others connected.
DesktopNotification::DesktopNotification(std::optional<QString> busAddress, QObject* parent)
    : QObject(parent), busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("rozpakuj-notification-%1").arg(quintptr(this), 0, 16)) {}

DesktopNotification::~DesktopNotification() {
    if (tried_)
        QDBusConnection::disconnectFromBus(connectionName_);
}

bool DesktopNotification::connected() {
    if (tried_)
        return connected_;
    tried_ = true;
    // An address passed at construction wins over the one the session announces.
    const std::optional<QString> address = busAddress_ ? busAddress_ : SessionBus::address();
    if (!address) {
        qCDebug(taskbarLog) << "no session bus announced: no notification";
        return false;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(*address, connectionName_);
    connected_ = bus.isConnected();
    if (!connected_) {
        qCDebug(taskbarLog) << "session bus not reached:" << bus.lastError().message();
        return false;
    }
    const QString service = QLatin1String(Service);
    const QString path = QLatin1String(Path);
    const QString interface = QLatin1String(Interface);
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    return true;
}

void DesktopNotification::show(const Content& content) {
    if (!connected())
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                       QLatin1String(Interface), QStringLiteral("Notify"));
    // A desktop without a running service shows nothing; starting one for
    // us would leave a process behind.
    notify.setAutoStartService(false);
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), content.desktopId);
    const QStringList actions{QLatin1String(DefaultAction), content.actionLabel};
    // Notify takes, in order: app name, id to replace (0 asks for a new one), icon, summary, body,
    // actions as key and label pairs, hints, and timeout (-1 leaves it to the service).
    notify << content.appName << uint(0) << content.icon << content.appName << content.body
           << actions << hints << -1;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection(connectionName_).asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                // A failed or invalid answer leaves no id in shown_, so a click on that
                // notification never emits activated().
                if (reply.isValid())
                    shown_.insert(reply.value());
                else
                    qCDebug(taskbarLog) << "notification not shown:" << reply.error().message();
                call->deleteLater();
            });
}

void DesktopNotification::actionInvoked(uint id, const QString& actionKey) {
    // The service tells every client of every notification's actions.
    if (shown_.contains(id) && actionKey == QLatin1String(DefaultAction))
        Q_EMIT activated();
}

void DesktopNotification::notificationClosed(uint id, uint reason) {
    (void)reason;
    // Whatever the reason, the id can no longer be clicked.
    shown_.remove(id);
}

} // namespace rozpakuj
