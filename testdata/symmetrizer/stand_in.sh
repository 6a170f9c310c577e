#!/bin/sh
# Stand-in for the outside symmetrizer in the viewer's tests. It keeps the
# input it was given in the file $2 (so a test can compare it byte for byte)
# and answers as $1 says:
#   answer  a heading line, then the point-group line: "*" in column 1, the
#           group from column 14, the degrees of freedom from column 46
#   late    as many lines as the input has atoms, then the point-group line
#   none    two lines and no point-group line
#   short   a point-group line that ends before column 46
#   hang    nothing, and never ends
mode=$1
log=$2
cat > "$log"
atoms=$(sed -n 's/^\$natoms //p' "$log")
case $mode in
answer)
    echo " Symmetry analysis of $atoms atoms"
    printf '%-13s%-32s%d\n' '* Point group' 'C2v' 3
    ;;
late)
    i=0
    while [ "$i" -lt "$atoms" ]; do
        echo " step $i"
        i=$((i + 1))
    done
    printf '%-13s%-32s%d\n' '* Point group' 'C2v' 3
    ;;
none)
    echo " Symmetry analysis"
    echo " no group found"
    ;;
short)
    echo '* Point group C2v'
    ;;
hang)
    exec sleep 1000
    ;;
esac
