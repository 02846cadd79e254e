#!/usr/bin/env bash
# Crash reporter benchmark under a private Xvfb display. Run by hand:
#   bench/crashreporter.sh [runs] [program]   (default 5 runs, build/rozpakuj; needs xvfb)
# e.g. bench/crashreporter.sh 15 /usr/bin/rozpakuj for the installed program.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
program=${2:-build/rozpakuj}
bench=build/bench/crashreporter/bench_crashreporter
plain=build/bench/plainwindow/bench_plainwindow
[ -x "$bench" ] && [ -x "$plain" ] || {
    echo "build first: cmake --build build --target bench_crashreporter bench_plainwindow rozpakuj" >&2
    exit 1
}

display=:$((60 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
lock=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$lock"' EXIT
sleep 0.5
DISPLAY=$display QT_QPA_PLATFORM=xcb FIREBIRD_LOCK=$lock DEBUGINFOD_URLS= \
    "$bench" --runs "$runs" --program "$program" --plain "$plain"
