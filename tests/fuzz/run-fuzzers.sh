#!/bin/sh
# Runs the libFuzzer targets, built with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in the sanitizer build beside its suites
# (CMakePresets.json's preset sanitize), each for a bounded time on its seed
# corpus. Configures that build and makes the targets first (nothing to do
# when scripts/test.sh built it already). Exits non-zero when a target crashes
# or fails one of its checks; the failing input is left in
# <build>/fuzz-artifacts.
#
# Environment:
#   ROZPAKUJ_FUZZ_BUILD    build folder (default: <repository>/build-sanitize)
#   ROZPAKUJ_FUZZ_SECONDS  seconds per target (default: 30)
#   ROZPAKUJ_FUZZ_SOURCE   CMake source folder (default: the repository)
#   ROZPAKUJ_WERROR        ON: warnings are errors (scripts/test.sh sets it)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ROZPAKUJ_FUZZ_BUILD:-$root/build-sanitize}
seconds=${ROZPAKUJ_FUZZ_SECONDS:-30}
source=${ROZPAKUJ_FUZZ_SOURCE:-$root}
targets="fuzz_settingsblock fuzz_exceptionlog fuzz_reportfile"

(cd "$source" && cmake --preset sanitize -B "$build" \
    ${ROZPAKUJ_WERROR:+-DROZPAKUJ_WERROR=$ROZPAKUJ_WERROR})
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets

# The compiled-in settings blocks are the best seeds for their parser.
mkdir -p "$build/fuzz-artifacts"
status=0
for target in $targets; do
    name=${target#fuzz_}
    binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
    if [ -z "$binary" ]; then
        echo "run-fuzzers: $target was not built" >&2
        exit 1
    fi
    # New inputs go to a work corpus in the build folder; the seeds stay as they are.
    work="$build/fuzz-corpus/$name"
    mkdir -p "$work"
    if [ "$name" = settingsblock ]; then
        cp "$root/errorreport/settings/CRASHRPT.txt" "$root/errorreport/settings/EXCLOGDATA.txt" "$work/"
    fi
    echo "run-fuzzers: $target for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$target-" \
        "$work" "$here/corpus/$name"; then
        echo "run-fuzzers: $target FAILED (see $build/fuzz-artifacts)" >&2
        status=1
    fi
done
exit $status
