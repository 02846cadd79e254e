#include "LauncherEntryProgress.h"

#include "TaskbarLog.h"
#include "core/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>

#include <algorithm>

namespace rozpakuj {
namespace {

// How long a figure waits for the bus to take the one before.
constexpr int PingTimeoutMs = 250;

QDBusMessage ping() {
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
}

} // namespace

LauncherEntryProgress::LauncherEntryProgress(const QString& desktopId,
                                             std::optional<QString> busAddress)
    : desktopId_(desktopId), busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("rozpakuj-launcher-entry-%1").arg(quintptr(this), 0, 16)) {}

LauncherEntryProgress::~LauncherEntryProgress() {
    if (answer_)
        answer_->waitForFinished();
    context_.reset();
    // What is left, in order, each put on the wire before the next.
    QDBusConnection bus(connectionName_);
    for (const std::optional<double>& share : waiting_) {
        if (sendUpdate(share))
            (void)bus.call(ping(), QDBus::Block, PingTimeoutMs);
    }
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
    waiting_.push_back(share);
    if (waiting_.size() > MaxWaiting)
        waiting_.pop_front();
    if (!answer_)
        sendNext();
}

void LauncherEntryProgress::sendNext() {
    while (!waiting_.empty()) {
        const std::optional<double> share = waiting_.front();
        waiting_.pop_front();
        if (!sendUpdate(share))
            continue;
        // Qt may pass queued signals to the bus out of order (seen with Qt
        // 6.4); the bus's answer to a call sent after it means it is on the
        // wire, and only then does the next go. Asked for, not waited for.
        answer_ = new QDBusPendingCallWatcher(
            QDBusConnection(connectionName_).asyncCall(ping(), PingTimeoutMs), context_.get());
        QObject::connect(answer_, &QDBusPendingCallWatcher::finished, context_.get(),
                         [this](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             answer_ = nullptr;
                             sendNext();
                         });
        return;
    }
}

bool LauncherEntryProgress::sendUpdate(std::optional<double> share) {
    QVariantMap properties;
    if (share)
        properties.insert(QStringLiteral("progress"), std::clamp(*share, 0.0, 1.0));
    properties.insert(QStringLiteral("progress-visible"), share.has_value());
    QDBusMessage update =
        QDBusMessage::createSignal(objectPath(), QLatin1String(Interface), QLatin1String(Signal));
    update << QStringLiteral("application://%1.desktop").arg(desktopId_) << properties;
    if (QDBusConnection(connectionName_).send(update))
        return true;
    qCDebug(taskbarLog) << "launcher-entry signal not sent";
    return false;
}

} // namespace rozpakuj
