#pragma once

#include <QString>

#include <optional>

namespace rozpakuj::SessionBus {

// The address of the desktop session's message bus, only when the session
// announces one: DBUS_SESSION_BUS_ADDRESS (`announced`) when set, else the
// socket "bus" in the user's runtime folder. Nothing otherwise, and nothing
// for an "autolaunch:" address: the program never has a bus started for it.
[[nodiscard]] std::optional<QString> address(const QString& announced,
                                             const QString& runtimeFolder);

// The same, read from this process's environment.
[[nodiscard]] std::optional<QString> address();

} // namespace rozpakuj::SessionBus
