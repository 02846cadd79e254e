#!/usr/bin/env bash
# Installs what is missing, starts the local Firebird server, builds and runs
# every test headless, then builds again with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the libFuzzer targets of that build and every
# suite it holds. Run as root on a fresh machine. Warnings are errors in both
# builds it makes. Fails when the run leaves anything of ours
# in the home folder, /tmp or the build trees (scripts/leftovers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export ROZPAKUJ_WERROR=ON
scripts/install-deps.sh
scripts/start-firebird-server.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen

before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
scripts/leftovers.sh snapshot build >"$before"

# In parallel: suites that share something (a file beside a probe, the package) say so in
# their RESOURCE_LOCK.
(cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)")

# The sanitizer build (build-sanitize/, clang, Debug) holds the suites but for
# those labelled no-sanitizer (each says why in its CMakeLists.txt), and the
# libFuzzer targets; it leaves out the benchmarks and what only those suites
# use. First the parsers of stored files and settings blocks under libFuzzer
# for a bounded time (their work corpora stay in the build tree), then the
# suites. What the build and the fuzzers made is not the tests' doing.
cmake --preset sanitize -DROZPAKUJ_WERROR=ON
cmake --build build-sanitize -j"$(nproc)"
tests/fuzz/run-fuzzers.sh
scripts/leftovers.sh trees build-sanitize | sort - "$before" -o "$before"
ctest --preset sanitize --timeout 600 -LE no-sanitizer -j"$(nproc)"

scripts/leftovers.sh snapshot build build-sanitize >"$after"
left=$(scripts/leftovers.sh compare "$before" "$after")
if [ -n "$left" ]; then
    echo "The tests left these behind:" >&2
    echo "$left" >&2
    exit 1
fi
