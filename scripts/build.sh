#!/usr/bin/env bash
# Configures and builds into build/ (the executable is build/rozpakuj).
# ROZPAKUJ_WERROR=ON|OFF in the environment turns warnings into errors, or back
# (scripts/test.sh sets it; the build folder keeps the last choice).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${ROZPAKUJ_WERROR:+-DROZPAKUJ_WERROR="$ROZPAKUJ_WERROR"}
cmake --build build -j"$(nproc)"
