#!/usr/bin/env bash
# Builds the program and its Debian package: build/rozpakuj_<version>_<arch>.deb.
# Install it with `apt install ./build/rozpakuj_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cmake --build build --target package
