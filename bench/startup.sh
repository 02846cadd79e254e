#!/usr/bin/env bash
# Time from process start to the window shown, and the idle resident memory of
# build/rozpakuj, under a private Xvfb display. Run by hand:
#   bench/startup.sh [runs]      (default 5 runs; needs xvfb and xdotool)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
exe=build/rozpakuj
[ -x "$exe" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
lock=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$lock"' EXIT
sleep 0.5

times=()
rss=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    DISPLAY=$display QT_QPA_PLATFORM=xcb FIREBIRD_LOCK=$lock "$exe" >/dev/null 2>&1 &
    pid=$!
    DISPLAY=$display xdotool search --sync --onlyvisible --name "Rozpakowanie archiwum" >/dev/null
    shown=$(date +%s%N)
    times+=($(( (shown - start) / 1000000 )))
    sleep 2 # idle
    rss+=($(awk '/VmRSS/ {print $2}' /proc/$pid/status))
    kill $pid; wait $pid 2>/dev/null || true
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "start to window shown: median $(median "${times[@]}") ms  (runs: ${times[*]})"
echo "idle resident memory:  median $(median "${rss[@]}") KiB  (runs: ${rss[*]})"
