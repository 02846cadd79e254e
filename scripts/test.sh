#!/usr/bin/env bash
# Installs what is missing, starts the local Firebird server, builds and runs
# every test headless, then every suite again built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Run as root on a fresh machine. Warnings are
# errors in every build it makes. Fails when the run leaves anything of ours
# in the home folder, /tmp or the build trees.
set -euo pipefail
cd "$(dirname "$0")/.."
export ROZPAKUJ_WERROR=ON
scripts/install-deps.sh
scripts/start-firebird-server.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen

# Everything in the places a run could write to, one path a line: the home
# folder, /tmp and the build trees named.
snapshot() {
    {
        find "$HOME" -xdev -mindepth 1 -maxdepth 6 2>/dev/null || true
        find /tmp -xdev -mindepth 1 -maxdepth 1 2>/dev/null || true
        trees "$@"
    } | sort
}
trees() {
    local tree
    for tree in "$@"; do find "$tree" -mindepth 1 2>/dev/null || true; done
}
# What tools outside our code leave, and what a test exists to make.
expected=(
    '^/tmp/mldbm-elf-'              # lintian's cache
    '^/tmp/runtime-'                # Qt's runtime folder for a user who has none
    '^build(-sanitize)?/Testing(/|$)' # CTest's records
    '^build/_CPack_Packages(/|$)'   # CPack's work folder (package_build)
    '^build/[^/]+\.d?deb$'          # the packages (package_build)
    '^build/install_manifest'       # the install rules CPack ran
)
left_by_others() {
    local pattern
    local args=()
    for pattern in "${expected[@]}"; do args+=(-e "$pattern"); done
    grep -v -E "${args[@]}" || true
}

before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
snapshot build >"$before"

# In parallel: suites that share something (a file beside a probe, the package) say so in
# their RESOURCE_LOCK.
(cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)")
# The parsers of stored files and settings blocks, under libFuzzer for a bounded time.
tests/fuzz/run-fuzzers.sh

# The suites again under the sanitizers (build-sanitize/, Debug), but for
# those labelled no-sanitizer (each says why in its CMakeLists.txt). The build
# leaves out the benchmarks; what the build made is not the tests' doing.
cmake --preset sanitize -DROZPAKUJ_WERROR=ON
cmake --build build-sanitize -j"$(nproc)"
trees build-sanitize | sort - "$before" -o "$before"
ctest --preset sanitize --timeout 600 -LE no-sanitizer -j"$(nproc)"

snapshot build build-sanitize >"$after"
left=$(comm -13 "$before" "$after" | grep -v -x -F -e "$before" -e "$after" | left_by_others)
if [ -n "$left" ]; then
    echo "The tests left these behind:" >&2
    echo "$left" >&2
    exit 1
fi
