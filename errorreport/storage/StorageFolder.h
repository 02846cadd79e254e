#pragma once

#include <QString>

#include <optional>

namespace rozpakuj::errorreport {

// Where a facility keeps its file: the preferred folder (the executable's)
// when it can be written and is not an installed program's, otherwise a folder
// of its own under the user's data folder.
namespace StorageFolder {

// True for an existing folder this process may create files in.
[[nodiscard]] bool isWritableFolder(const QString& folder);

// True for /usr and every folder below it: the package manager's, where an
// installed program lives. Nothing is written there, not even by root, who
// could.
[[nodiscard]] bool isInstalledProgramFolder(const QString& folder);

// True for a folder a facility may keep its file in: writable, and not an
// installed program's.
[[nodiscard]] bool maySaveIn(const QString& folder);

// `subfolder` below the user's data folder, created when missing;
// nullopt when it cannot be made.
[[nodiscard]] std::optional<QString> userDataFolder(const QString& subfolder);

// Where userDataFolder() would be, made or not; empty when there is no user's data folder.
[[nodiscard]] QString userDataPath(const QString& subfolder);

} // namespace StorageFolder

} // namespace rozpakuj::errorreport
