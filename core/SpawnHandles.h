#pragma once

#include <QtGlobal>

#include <spawn.h>

namespace rozpakuj {

// posix_spawn's file actions, made empty and freed when the object goes.
class SpawnFileActions {
public:
    SpawnFileActions() noexcept;
    ~SpawnFileActions();
    // The library may point into the object: it never moves.
    Q_DISABLE_COPY_MOVE(SpawnFileActions)

    [[nodiscard]] posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// posix_spawn's attributes, at their defaults and freed when the object goes.
class SpawnAttributes {
public:
    SpawnAttributes() noexcept;
    ~SpawnAttributes();
    Q_DISABLE_COPY_MOVE(SpawnAttributes)

    [[nodiscard]] posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace rozpakuj
