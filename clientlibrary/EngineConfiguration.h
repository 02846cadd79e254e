#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace rozpakuj::EngineConfiguration {

// Names the engine's root folder: where it reads firebird.conf and
// plugins.conf, and what "$(root)" means in the system's configuration files.
inline constexpr const char* RootVariable = "FIREBIRD";

// Names the embedded engine's lock folder, inside which our root is made.
inline constexpr const char* LockVariable = "FIREBIRD_LOCK";

// The folder made inside the lock folder for our root.
inline constexpr const char* RootFolderName = "rozpakuj-engine-root";

// The lines our firebird.conf begins with, before it includes the system's:
// the engine keeps the first value it reads of a setting.
[[nodiscard]] QByteArray settings();

// The system's Firebird root, found when the program was built.
[[nodiscard]] QString systemRoot();

// The folder whose firebird.conf ours includes: the one RootVariable names
// when it is an absolute path (the user's own choice, which the client
// library reads in the program too), otherwise `system`; never the current
// folder.
[[nodiscard]] QString includedFolder(const QString& system);

// True when nobody but this user (and root) can change what `folder` holds:
// after links are resolved, it belongs to this user and nobody else may write
// it, and every folder above it belongs to this user or to root and is
// writable by nobody else, or sticky.
[[nodiscard]] bool isPrivate(const QString& folder);

// Makes (or brings up to date) our root for the embedded engine inside
// `lockFolder`, which must be private: our firebird.conf (settings(), then
// includedFolder()'s file), links to the other entries of `system`, and a copy
// of its character-set modules; then exports it in RootVariable, so that the
// client library loaded afterwards in this process reads it. Several
// processes may do this at once. nullopt, with RootVariable untouched, when
// the lock folder is not private or a file could not be made: the engine then
// reads the configuration it would have read anyway.
std::optional<QString> prepare(const QString& lockFolder, const QString& system = systemRoot());

} // namespace rozpakuj::EngineConfiguration
