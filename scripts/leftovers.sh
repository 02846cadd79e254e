#!/usr/bin/env bash
# What a test run leaves behind, for scripts/test.sh:
#   leftovers.sh snapshot TREE...     prints what the places a run may write to hold
#   leftovers.sh trees TREE...        prints what the build trees alone hold
#   leftovers.sh compare BEFORE AFTER prints what AFTER holds that BEFORE did not,
#                                      less what a run is meant to make
# The places: the home folder, the build trees named, and in the temporary
# folder (TMPDIR, else /tmp) only names of ours: "rozpakuj..." (the suites'
# folders, the program's own) and names of the executables the trees hold (Qt
# names a temporary file after the program that makes it). Whatever else
# appears in the temporary folder is another program's (a package manager's
# log, a cache) and no concern of the tests.
set -euo pipefail

temporary=${TMPDIR:-/tmp}
temporary=${temporary%/}

# What a run is meant to make in the build trees.
expected=(
    '^build(-sanitize)?/Testing(/|$)' # CTest's records
    '^build/_CPack_Packages(/|$)'     # CPack's work folder (package_build)
    '^build/[^/]+\.d?deb$'            # the packages (package_build)
    '^build/install_manifest'         # the install rules CPack ran
)

trees() {
    local tree
    for tree in "$@"; do find "$tree" -mindepth 1 2>/dev/null || true; done
}

# The first part of every name of ours in the temporary folder, one a line.
our_prefixes() {
    echo rozpakuj
    local tree
    for tree in "$@"; do
        find "$tree" -path '*/CMakeFiles' -prune -o -type f -perm -u+x -printf '%f\n' \
            2>/dev/null || true
    done | sort -u
}

snapshot() {
    local prefixes
    mapfile -t prefixes < <(our_prefixes "$@")
    {
        find "$HOME" -xdev -mindepth 1 -maxdepth 6 2>/dev/null || true
        local entry prefix
        while IFS= read -r entry; do
            for prefix in "${prefixes[@]}"; do
                if [[ ${entry##*/} == "$prefix"* ]]; then
                    echo "$entry"
                    break
                fi
            done
        done < <(find "$temporary" -xdev -mindepth 1 -maxdepth 1 2>/dev/null || true)
        trees "$@"
    } | sort
}

compare() {
    local args=()
    local pattern
    for pattern in "${expected[@]}"; do args+=(-e "$pattern"); done
    comm -13 "$1" "$2" | grep -v -x -F -e "$1" -e "$2" | { grep -v -E "${args[@]}" || true; }
}

case "${1:-}" in
snapshot)
    shift
    snapshot "$@"
    ;;
trees)
    shift
    trees "$@" | sort
    ;;
compare)
    [ $# -eq 3 ] || { echo "usage: $0 compare BEFORE AFTER" >&2; exit 2; }
    compare "$2" "$3"
    ;;
*)
    echo "usage: $0 snapshot TREE... | trees TREE... | compare BEFORE AFTER" >&2
    exit 2
    ;;
esac
