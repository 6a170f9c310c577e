#!/bin/sh
# Counts the writable global data of the libraries in a build directory:
# every defined data symbol of nm's kinds D, d, B, b (and the small-data and
# common kinds G, g, S, s, C, V, u), in total and those visible to other
# files (upper case: external linkage). Not counted: tables in
# .data.rel.ro (const tables of pointers, read-only once relocated, which nm
# also calls D or d), what lies in .rodata (the inline constexpr keys of
# velmol/core/gtk/object_keys.h, which nm calls u or V as it does every
# inline variable) and what the compiler makes for itself (typeinfo,
# vtables, guard variables of function statics, the personality reference of
# exception tables, the standard library's template statics): no code of
# ours writes them.
#
#   tools/checks/globals.sh [build-dir] [--list]
#
# Prints one line per library "<library> <total> <visible>" and the sums;
# --list also prints every counted symbol.
set -eu
build=${1:-build}
list=${2:-}
[ -d "$build" ] || { echo "globals: no build directory $build" >&2; exit 1; }

libs="vel_util logsift_lib geomrelax_lib velpoint_lib quickdeck_lib quickdeck_gui
velsubmit_lib velsubmit_gui velmol_core velmol_gtk velmol_render velmol_builder
velmol_builder_gtk velmol_results velmol_viewer"

total=0
visible=0
missing=0
for lib in $libs; do
    archive=$(find "$build" -name "lib$lib.a" -type f | head -n 1)
    if [ -z "$archive" ]; then
        echo "globals: lib$lib.a not built in $build" >&2
        missing=1
        continue
    fi
    syms=$(nm -C --defined-only -f sysv "$archive" 2>/dev/null |
        awk -F'|' 'NF >= 7 {
                 name = $1; kind = $3; section = $7
                 gsub(/ /, "", kind); gsub(/ /, "", section); sub(/ +$/, "", name)
                 if (kind !~ /^[DdBbGgSsCVu]$/) next
                 if (section ~ /^\.data\.rel\.ro|^\.rodata/) next
                 if (name ~ /^(typeinfo|vtable|VTT|guard variable|construction vtable)/) next
                 if (name ~ /^\.L|^DW\.ref\.|^__odr_asan|^__asan|^__sancov/) next
                 if (name ~ /^(std|__gnu_cxx)::/) next
                 print kind " " name
             }' | sort -u)
    t=$(printf '%s\n' "$syms" | grep -c . || true)
    v=$(printf '%s\n' "$syms" | grep -c '^[DBGSCVu] ' || true)
    echo "$lib $t $v"
    if [ "$list" = "--list" ] && [ "$t" -gt 0 ]; then
        printf '%s\n' "$syms" | sed 's/^/    /'
    fi
    total=$((total + t))
    visible=$((visible + v))
done
echo "all $total $visible"
exit $missing
