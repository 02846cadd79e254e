#pragma once

#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

struct RememberedContact {
    QString name;
    QString email;
};

// The send assistant's "zapamiętaj mnie": the contact name and address kept
// per user across runs as `RememberName` and `RememberEmail`, in the user's
// settings of the program (the native per-user store: a file under
// XDG_CONFIG_HOME here, the registry on Windows).
namespace ContactMemory {

inline constexpr char Organization[] = "rozpakuj";
inline constexpr char Group[] = "CrashReporter";

// nullopt when neither value was remembered.
[[nodiscard]] std::optional<RememberedContact> load();
void store(const RememberedContact& contact);
void forget();

} // namespace ContactMemory
} // namespace rozpakuj::errorreport
