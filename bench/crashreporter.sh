#!/usr/bin/env bash
# Crash reporter benchmark under a private Xvfb display. Run by hand:
#   bench/crashreporter.sh [runs] [program] [--fatal-signal-only]
#   (default 5 runs, build/rozpakuj; needs xvfb)
# e.g. bench/crashreporter.sh 15 /usr/bin/rozpakuj for the installed program;
# bench/crashreporter.sh 9 build/rozpakuj --fatal-signal-only for the crash
# helper's figures alone. BENCH_DISPLAY=:N picks the display (default :60-:68).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program=${2:-build/rozpakuj}
only=${3:-}
bench=build/bench/crashreporter/bench_crashreporter
plain=build/bench/plainwindow/bench_plainwindow
[ -x "$bench" ] && [ -x "$plain" ] || {
    echo "build first: cmake --build build --target bench_crashreporter bench_plainwindow rozpakuj rozpakuj-crashhelper" >&2
    exit 1
}

display=${BENCH_DISPLAY:-:$((60 + RANDOM % 9))}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
lock=$(mktemp -d)
# The server is waited for, so that a next run can take the same display.
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$lock"' EXIT
sleep 0.5
DISPLAY=$display QT_QPA_PLATFORM=xcb FIREBIRD_LOCK=$lock DEBUGINFOD_URLS= \
    "$bench" --runs "$runs" --program "$program" --plain "$plain" $only
