#!/usr/bin/env bash
# Runs one test suite in a temporary home of its own and removes it afterwards,
# so no suite writes into the home, /tmp or the runtime folder of whoever runs
# the tests. A suite that skipped a case for want of a tool, the server or a
# platform feature (ROZPAKUJ_SKIP_FOR_WANT) and otherwise passed ends with 77,
# which CTest shows as skipped; under CI such a case has failed already.
set -u

root=$(mktemp -d "${TMPDIR:-/tmp}/rozpakuj-suite.XXXXXX") || exit 1
cleanup() {
    chmod -R u+rwX "$root" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Other users (the database server, a test's unprivileged user) must reach the
# suite's temporary files, as they reach /tmp.
chmod 0755 "$root"
mkdir -m 0700 "$root/home" "$root/runtime"
mkdir -m 1777 "$root/tmp"
export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$root/runtime" TMPDIR="$root/tmp"
export ROZPAKUJ_SKIP_RECORD="$root/skipped"

"$@"
status=$?
if [ "$status" -eq 0 ] && [ -e "$ROZPAKUJ_SKIP_RECORD" ]; then
    sed 's/^/skipped for want of: /' "$ROZPAKUJ_SKIP_RECORD"
    exit 77
fi
exit "$status"
