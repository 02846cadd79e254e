#pragma once

#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// Where a facility keeps its file: the preferred folder (the executable's)
// when it can be written, otherwise a folder of its own under the user's data
// folder.
namespace StorageFolder {

// True for an existing folder this process may create files in.
[[nodiscard]] bool isWritableFolder(const QString& folder);

// `subfolder` below the user's data folder, created when missing;
// nullopt when it cannot be made.
[[nodiscard]] std::optional<QString> userDataFolder(const QString& subfolder);

// `preferred` when writable, else userDataFolder(fallbackSubfolder).
[[nodiscard]] std::optional<QString> choose(const QString& preferred,
                                            const QString& fallbackSubfolder);

} // namespace StorageFolder

} // namespace rozpakuj::errorreport
