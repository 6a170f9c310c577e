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

# The list of the globals that stay: a global without a line, or whose line
# gives no reason, fails the check with its name; a full list passes, a
# trailing * covering what begins with the rest.
tab=$(printf '\t')
printf 'vel_util%sgeneration%sa reason\nvel_util%sr*%sanother\n' "$tab" "$tab" "$tab" "$tab" >"$tmp/partial.txt"
printf 'vel_util%slast_seen%s\n' "$tab" "$tab" >>"$tmp/partial.txt"
if sh "$here/globals.sh" "$tmp" --known "$tmp/partial.txt" >"$tmp/out" 2>"$tmp/err"; then
    echo "a global without a reason passed the check"
    exit 1
fi
if ! grep -q 'vel_util: last_seen is not in' "$tmp/err" || grep -q 'generation\|runs' "$tmp/err"; then
    printf 'expected only last_seen named, got:\n%s\n' "$(cat "$tmp/err")"
    exit 1
fi
printf 'vel_util%slast_seen%sthe last key asked for\n' "$tab" "$tab" >>"$tmp/partial.txt"
if ! sh "$here/globals.sh" "$tmp" --known "$tmp/partial.txt" >"$tmp/out" 2>"$tmp/err"; then
    printf 'a full list failed the check:\n%s\n' "$(cat "$tmp/err")"
    exit 1
fi
