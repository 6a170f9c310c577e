#!/bin/sh
# Stand-in for velpoint in the potential-run tests of the viewer. It keeps its
# arguments byte for byte (NUL-separated) in $STUB_VELPOINT_ARGS and answers
# as velpoint would in the case named by $STUB_VELPOINT_MODE:
#   success       Process ID, progress, a complete grid file, "Property file"
#   cannot_read   only "Cannot read molecular data for <job>"
#   not_available Process ID, "Electrostatic potential not available ..."
#   cannot_open   Process ID, progress, " DONE", the "cannot open grid file" line
#   silent_end    Process ID, then the end of output without a result
#   hang          Process ID, then 30 s of silence
#   foreign_pid   "Process ID is $STUB_VELPOINT_OTHER" (not itself), " 10%", silence
#   exists        "File exists, skipping calculation", "Property file" (the
#                 grid file is left as it is)
#   short_file    a grid file with values missing, then "Property file"
#   offset        a grid file whose origin is off by $STUB_VELPOINT_OFFSET
#   cut_last      a complete grid file, then "Property file" without its line
#                 ending (the output was cut off before velpoint finished it)
# The grid file follows velpoint's layout: key, origin, steps, counts, then
# the values x fastest; each value is the point's x index (tests check it).
job=$1
shift
if [ -n "$STUB_VELPOINT_ARGS" ]; then
    printf '%s\0' "$job" "$@" > "$STUB_VELPOINT_ARGS"
fi
dir=. base=stub xs=0 ys=0 zs=0 xl=0 yl=0 zl=0 xp=1 yp=1 zp=1
while [ $# -gt 0 ]; do
    case $1 in
    -path) dir=$2; shift ;;
    -base) base=$2; shift ;;
    -xs) xs=$2; shift ;; -ys) ys=$2; shift ;; -zs) zs=$2; shift ;;
    -xl) xl=$2; shift ;; -yl) yl=$2; shift ;; -zl) zl=$2; shift ;;
    -xp) xp=$2; shift ;; -yp) yp=$2; shift ;; -zp) zp=$2; shift ;;
    esac
    shift
done
case $dir in
*/) file="$dir$base-ep.grid" ;;
*) file="$dir/$base-ep.grid" ;;
esac
mode=${STUB_VELPOINT_MODE:-success}

write_grid() { # $1 values to leave out, $2 origin offset
    awk -v xs="$xs" -v ys="$ys" -v zs="$zs" -v xl="$xl" -v yl="$yl" -v zl="$zl" \
        -v xp="$xp" -v yp="$yp" -v zp="$zp" -v miss="$1" -v off="$2" 'BEGIN {
        printf "%u\n", 305419896
        printf "%f %f %f\n", xs + off, ys, zs
        printf "%f %f %f\n", xl / (xp - 1), yl / (yp - 1), zl / (zp - 1)
        printf "%d %d %d\n", xp, yp, zp
        n = xp * yp * zp - miss
        for (i = 0; i < n; i++) printf "%f\n", i % xp
    }' > "$file.tmp" && mv "$file.tmp" "$file"
}

case $mode in
cannot_read)
    echo "Cannot read molecular data for $job"
    exit 0 ;;
foreign_pid)
    echo "Process ID is $STUB_VELPOINT_OTHER"
    echo " 10%"
    sleep 30
    exit 0 ;;
esac
echo "Process ID is $$"
case $mode in
success)
    echo "Computing Electrostatic Potential:"
    echo " 50%"
    write_grid 0 0
    echo " DONE"
    echo "Property file: $file" ;;
exists)
    echo "File exists, skipping calculation"
    echo "Property file: $file" ;;
not_available)
    echo "Electrostatic potential not available for current molecule" ;;
cannot_open)
    echo "Computing Electrostatic Potential:"
    echo " DONE"
    echo "Output fout_double_scalar_property: cannot open grid file $file" ;;
silent_end)
    ;;
hang)
    sleep 30 ;;
short_file)
    write_grid 5 0
    echo "Property file: $file" ;;
offset)
    write_grid 0 "$STUB_VELPOINT_OFFSET"
    echo "Property file: $file" ;;
cut_last)
    write_grid 0 0
    printf 'Property file: %s' "$file" ;;
esac
exit 0
