#pragma once

#include "EngineConfiguration.h"

#include <QString>

#include <optional>

namespace rozpakuj::EmbeddedEngine {

// The environment variable the client library reads for the embedded engine's
// lock folder.
inline constexpr const char* LockVariable = EngineConfiguration::LockVariable;

// Makes sure the embedded engine has a lock folder this user may write: the
// one LockVariable names when set, otherwise a folder of the user's own under
// `runtimeFolder` (the user's runtime folder when empty), created with mode
// 0700 and exported in LockVariable. Without a runtime folder of the user's
// own, a private folder under the temporary folder, made for this run and
// removed when the program ends. The engine's default folder belongs to
// the server's user, so a normal user's restore fails there. Must run before
// the client library loads. nullopt when no folder could be made.
std::optional<QString> prepareLockFolder(const QString& runtimeFolder = {});

} // namespace rozpakuj::EmbeddedEngine
