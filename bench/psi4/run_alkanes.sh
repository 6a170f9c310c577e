#!/bin/sh
# psi4 side of the potential's size bench, one process per thread count:
#   bench/psi4/run_alkanes.sh <output dir> [threads...] (default 1 2 4)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
shift
[ $# -gt 0 ] || set -- 1 2 4
mkdir -p "$out"
cd "$out"
for nt in "$@"; do
  ALKANE_DIR="$src/bench/data" PSI4_THREADS=$nt OMP_NUM_THREADS=$nt OPENBLAS_NUM_THREADS=$nt MKL_NUM_THREADS=$nt \
    psi4 -n "$nt" "$src/bench/psi4/alkanes_esp.py" "out-$nt.txt"
done
