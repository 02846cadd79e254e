#pragma once

#include "TaskbarProgress.h"

#include <QObject>

#include <deque>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;

namespace rozpakuj {

// Progress on the task bar entry through the launcher-entry signal of the
// session bus, which the task managers of several Linux desktops show
// ("Update" of com.canonical.Unity.LauncherEntry: the entry's
// "application://<id>.desktop" and a dictionary with "progress" and
// "progress-visible"). Connects at the first figure, and only to a bus the
// session announces (SessionBus); without one it shows nothing. Never waits
// for the bus on the caller's thread while it lives: a figure waits its turn
// until the bus has taken the one before.
class LauncherEntryProgress final : public TaskbarProgress {
public:
    static constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* Signal = "Update";

    // `busAddress` overrides the session's (SessionBus::address()) when set.
    explicit LauncherEntryProgress(const QString& desktopId,
                                   std::optional<QString> busAddress = std::nullopt);
    // Sends the figures still waiting, the last one last (the bar hidden at
    // the end stays hidden), waiting for the bus a little each.
    ~LauncherEntryProgress() override;
    Q_DISABLE_COPY_MOVE(LauncherEntryProgress)

    void show(std::optional<double> share) override;

    // The object path the signal comes from.
    [[nodiscard]] QString objectPath() const;

    // Figures kept while the bus has yet to take the one before; the oldest
    // go first when more come (a stuck bus).
    static constexpr std::size_t MaxWaiting = 4;

private:
    [[nodiscard]] bool connected();
    // Sends the next waiting figure, and asks the bus for an answer before
    // the one after it.
    void sendNext();
    [[nodiscard]] bool sendUpdate(std::optional<double> share);

    QString desktopId_;
    std::optional<QString> busAddress_;
    QString connectionName_;
    bool tried_ = false;
    bool connected_ = false;
    std::deque<std::optional<double>> waiting_;
    // The bus's answer awaited before the next figure; owned by context_,
    // which goes first so that no answer arrives at a half-destroyed object.
    QDBusPendingCallWatcher* answer_ = nullptr;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace rozpakuj
