#!/usr/bin/env bash
# Installs what is missing, builds and starts the program on the embedded
# database engine (no server needed). Run as root on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

# The embedded engine keeps its lock files here; for a normal user it must be
# a folder of their own.
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-${XDG_RUNTIME_DIR:-$HOME/.cache}/rozpakuj-firebird-lock}
mkdir -p "$FIREBIRD_LOCK"
exec build/rozpakuj
