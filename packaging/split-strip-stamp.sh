#!/bin/sh
# Makes the installed form of one executable, as the distribution ships its
# own: the debug information split off into a file named by the build-id, the
# executable stripped, and then (only then) its checksum stamped, so that the
# start-up self-test passes on exactly the file that is shipped.
#   split-strip-stamp.sh [--in-place] <executable> <output folder> [<stamp tool>]
# Writes <output folder>/<name of executable> and
# <output folder>/debug/.build-id/<xx>/<rest of the build-id>.debug.
# The stripped file keeps a small compressed table of its function symbols
# (.gnu_debugdata), so reports name functions without the debug package.
# --in-place (the build tree): the executable itself is then replaced by that
# file, and its debug file linked into .debug/ beside it, where the debug
# link leads the symbolizer.
set -eu

in_place=
if [ "$1" = --in-place ]; then
    in_place=yes
    shift
fi
executable=$1
out=$2
stamp=${3:-}
name=$(basename "$executable")

rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

build_id=$(readelf --notes "$executable" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p' | head -n 1)
if [ ${#build_id} -lt 4 ]; then
    echo "$executable has no build-id" >&2
    exit 1
fi
debug_folder=$out/debug/.build-id/$(echo "$build_id" | cut -c1-2)
debug_file=$debug_folder/$(echo "$build_id" | cut -c3-).debug
mkdir -p "$debug_folder"

# 1. Split: the debug information alone, compressed as the distribution does.
objcopy --only-keep-debug --compress-debug-sections "$executable" "$debug_file"
chmod 0644 "$debug_file"

# The function symbols that the dynamic symbol table lacks (weak ones too:
# inline functions and template instances), for .gnu_debugdata.
nm --dynamic --format=posix --defined-only "$executable" | cut -d' ' -f1 | sort -u \
    >"$work/dynamic"
nm --format=posix --defined-only "$executable" | awk '$2 == "T" || $2 == "t" || $2 == "W" { print $1 }' |
    sort -u >"$work/functions"
comm -13 "$work/dynamic" "$work/functions" >"$work/keep"
objcopy --only-keep-debug "$executable" "$work/mini"
objcopy --strip-all --remove-section=.comment --remove-section=.gdb_index \
    --keep-symbols="$work/keep" "$work/mini" "$work/mini.stripped"
xz --quiet --threads=1 --check=crc32 -9 --stdout "$work/mini.stripped" >"$work/mini.xz"

# 2. Strip, then point at the debug file and add the small symbol table.
strip --strip-all --remove-section=.comment --remove-section=.note \
    -o "$work/$name" "$executable"
# The link names "<name>.debug" (the installed program's is found by its
# build-id; the build tree's beside it under that name).
ln "$debug_file" "$work/$name.debug"
objcopy --add-gnu-debuglink="$work/$name.debug" \
    --add-section .gnu_debugdata="$work/mini.xz" "$work/$name"

# 3. Stamp last: any later change to the file fails the self-test.
if [ -n "$stamp" ]; then
    "$stamp" "$work/$name" >/dev/null
fi
chmod 0755 "$work/$name"
mv "$work/$name" "$out/$name"

if [ -n "$in_place" ]; then
    beside=$(dirname "$executable")/.debug
    mkdir -p "$beside"
    ln -f "$debug_file" "$beside/$name.debug"
    cp "$out/$name" "$executable.shipped"
    mv "$executable.shipped" "$executable"
fi
