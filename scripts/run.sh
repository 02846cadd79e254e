#!/usr/bin/env bash
# Installs what is missing, builds and starts the program on the embedded
# database engine (no server needed). Run as root on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/rozpakuj
