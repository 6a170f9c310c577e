#!/bin/sh
# Runs globals.sh on a build directory whose vel_util is the fixture
# testdata/checks/globals/keys.cpp (the other libraries empty): it must count
# the three writable globals and none of the read-only key constants.
#
#   tools/checks/globals_test.sh <c++ compiler>
set -eu
cxx=$1
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$cxx" -std=c++17 -O2 -c "$here/../../testdata/checks/globals/keys.cpp" -o "$tmp/keys.o"
ar rc "$tmp/libvel_util.a" "$tmp/keys.o"
for lib in logsift_lib geomrelax_lib velpoint_lib quickdeck_lib quickdeck_gui velsubmit_lib velsubmit_gui \
    velmol_core velmol_gtk velmol_render velmol_builder velmol_builder_gtk velmol_results velmol_viewer; do
    ar rc "$tmp/lib$lib.a"
done
out=$(sh "$here/globals.sh" "$tmp" --list)
line=$(printf '%s\n' "$out" | grep '^vel_util ')
if [ "$line" != "vel_util 3 2" ]; then
    printf 'expected "vel_util 3 2" (generation, runs, last_seen), got:\n%s\n' "$out"
    exit 1
fi
