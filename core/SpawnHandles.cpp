/*
 * Ties posix_spawn file actions and attributes to C++ object lifetimes: they are initialised in
 * the constructor and destroyed in the destructor.
 */
#include "core/SpawnHandles.h"

namespace rozpakuj {

SpawnFileActions::SpawnFileActions() noexcept {
    posix_spawn_file_actions_init(&actions_);
}

SpawnFileActions::~SpawnFileActions() {
    posix_spawn_file_actions_destroy(&actions_);
}

SpawnAttributes::SpawnAttributes() noexcept {
    posix_spawnattr_init(&attributes_);
}

SpawnAttributes::~SpawnAttributes() {
    posix_spawnattr_destroy(&attributes_);
}

} // namespace rozpakuj
