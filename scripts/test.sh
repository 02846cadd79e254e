#!/usr/bin/env bash
# Installs what is missing, starts the local Firebird server, builds and runs
# every test headless. Run as root on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/start-firebird-server.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --timeout 600)
# The parsers of stored files and settings blocks, under libFuzzer for a bounded time.
tests/fuzz/run-fuzzers.sh
