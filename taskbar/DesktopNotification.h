#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace rozpakuj {

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), each with a default
// action: clicking the notification emits activated(). Connects at the first
// notification, and only to a bus the session announces (SessionBus); the
// service is never started for it. Without a bus or a service, nothing shows.
class DesktopNotification final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* Service = "org.freedesktop.Notifications";
    static constexpr const char* Path = "/org/freedesktop/Notifications";
    static constexpr const char* Interface = "org.freedesktop.Notifications";
    static constexpr const char* DefaultAction = "default";

    struct Content {
        QString appName;     // also the summary
        QString body;        // plain text
        QString icon;        // an icon theme name
        QString desktopId;   // the desktop entry, without ".desktop"
        QString actionLabel; // what the default action is called, where it shows
    };

    // `busAddress` overrides the session's (SessionBus::address()) when set.
    explicit DesktopNotification(std::optional<QString> busAddress = std::nullopt,
                                 QObject* parent = nullptr);
    ~DesktopNotification() override;
    Q_DISABLE_COPY_MOVE(DesktopNotification)

    // Sent without waiting for the service's answer.
    void show(const Content& content);

Q_SIGNALS:
    // The user clicked one of our notifications.
    void activated();

private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    [[nodiscard]] bool connected();

    std::optional<QString> busAddress_;
    QString connectionName_;
    bool tried_ = false;
    bool connected_ = false;
    // Ids the service gave our notifications that are still open.
    QSet<uint> shown_;
};

} // namespace rozpakuj
