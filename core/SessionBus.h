#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace rozpakuj::SessionBus {

// What DBUS_SESSION_BUS_ADDRESS holds while no bus is announced
// (keepFromStarting): an address the bus library fails to connect to. Unset,
// or "autolaunch:", would have it start a bus of its own.
inline constexpr const char* NoBusAddress = "disabled:";

// The address of the desktop session's message bus, only when the session
// announces one: DBUS_SESSION_BUS_ADDRESS (`announced`) when set, else the
// socket "bus" in the user's runtime folder. Nothing otherwise, and nothing
// for an "autolaunch:" address or NoBusAddress: the program never has a bus
// started for it.
[[nodiscard]] std::optional<QString> address(const QString& announced,
                                             const QString& runtimeFolder);

// The same, read from this process's environment.
[[nodiscard]] std::optional<QString> address();

// Where the session announces no bus, sets DBUS_SESSION_BUS_ADDRESS to
// NoBusAddress in this process. Qt asks for the session bus on its own (its
// accessibility bridge as soon as a label gets its text), and the bus library
// would start one (dbus-launch, dbus-daemon) that outlives the program. Runs
// before the application object, while this is the only thread.
void keepFromStarting();

// `environment` as the session gave it, for the programs started for the user
// (the mail program, the image viewer): without NoBusAddress, so that they
// find a bus as they would have from the desktop.
[[nodiscard]] QProcessEnvironment sessionEnvironment(QProcessEnvironment environment);

} // namespace rozpakuj::SessionBus
