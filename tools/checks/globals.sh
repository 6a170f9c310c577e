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
#   tools/checks/globals.sh [build-dir] [--list] [--known FILE]
#
# Prints one line per library "<library> <total> <visible>" and the sums;
# --list also prints every counted symbol. --known FILE (normally
# tools/checks/globals_known.txt) holds the globals that stay, one a line:
# "<library><TAB><symbol><TAB><why it is the process's>", where a symbol
# ending in * stands for every symbol that begins with the rest; with it
# --list gives each symbol's reason, and the check fails naming every
# counted symbol that no line with a reason covers.
set -eu
build=${1:-build}
shift || true
list=
known=
while [ $# -gt 0 ]; do
    case $1 in
        --list) list=--list ;;
        --known)
            known=${2:?globals: --known needs a file}
            shift
            ;;
        *) echo "globals: unknown argument $1" >&2; exit 1 ;;
    esac
    shift
done
[ -d "$build" ] || { echo "globals: no build directory $build" >&2; exit 1; }
[ -z "$known" ] || [ -f "$known" ] || { echo "globals: no list $known" >&2; exit 1; }
unlisted=0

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
    if [ -n "$known" ] && [ "$t" -gt 0 ]; then
        # Each symbol with the reason of the first line that covers it.
        why=$(printf '%s\n' "$syms" | awk -F'\t' -v lib="$lib" -v file="$known" '
            BEGIN {
                while ((getline line < file) > 0) {
                    if (line ~ /^#/ || line == "") continue
                    split(line, f, "\t")
                    if (f[1] != lib || f[3] == "") continue
                    n++; pat[n] = f[2]; reason[n] = f[3]
                }
            }
            {
                name = substr($0, 3); r = ""
                for (i = 1; i <= n && r == ""; i++) {
                    p = pat[i]
                    if (p == name) r = reason[i]
                    else if (p ~ /\*$/ && index(name, substr(p, 1, length(p) - 1)) == 1) r = reason[i]
                }
                print (r == "" ? "UNLISTED" : "listed") "\t" $0 "\t" r
            }')
        if [ "$list" = "--list" ]; then
            printf '%s\n' "$why" | awk -F'\t' '{ print "    " $2 ($3 == "" ? "" : "    -- " $3) }'
        fi
        bad=$(printf '%s\n' "$why" | awk -F'\t' '$1 == "UNLISTED" { print $2 }')
        if [ -n "$bad" ]; then
            printf '%s\n' "$bad" | sed "s|^. |globals: $lib: |; s|\$| is not in $known with a reason|" >&2
            unlisted=1
        fi
    elif [ "$list" = "--list" ] && [ "$t" -gt 0 ]; then
        printf '%s\n' "$syms" | sed 's/^/    /'
    fi
    total=$((total + t))
    visible=$((visible + v))
done
echo "all $total $visible"
[ "$missing" -eq 0 ] || exit 1
exit $unlisted
