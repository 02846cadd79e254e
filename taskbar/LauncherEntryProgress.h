#pragma once

#include "TaskbarProgress.h"

#include <optional>

namespace rozpakuj {

// Progress on the task bar entry through the launcher-entry signal of the
// session bus, which the task managers of several Linux desktops show
// ("Update" of com.canonical.Unity.LauncherEntry: the entry's
// "application://<id>.desktop" and a dictionary with "progress" and
// "progress-visible"). Connects at the first figure, and only to a bus the
// session announces (SessionBus); without one it shows nothing.
class LauncherEntryProgress final : public TaskbarProgress {
public:
    static constexpr const char* Interface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* Signal = "Update";

    // `busAddress` overrides the session's (SessionBus::address()) when set.
    explicit LauncherEntryProgress(const QString& desktopId,
                                   std::optional<QString> busAddress = std::nullopt);
    ~LauncherEntryProgress() override;
    Q_DISABLE_COPY_MOVE(LauncherEntryProgress)

    void show(std::optional<double> share) override;

    // The object path the signal comes from.
    [[nodiscard]] QString objectPath() const;

private:
    [[nodiscard]] bool connected();

    QString desktopId_;
    std::optional<QString> busAddress_;
    QString connectionName_;
    bool tried_ = false;
    bool connected_ = false;
};

} // namespace rozpakuj
