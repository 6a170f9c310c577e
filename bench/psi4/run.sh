#!/bin/sh
# psi4 side of the grid benchmarks, one process per thread count with OpenBLAS
# and OpenMP started at that count (a pool larger than the count spins beside it).
#   bench/psi4/run.sh <output dir> [threads...] (default 1 8)
# Environment: TASKS (default "density orbitals esp"), SCF_TYPE (pk or df).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
shift
[ $# -gt 0 ] || set -- 1 8
mkdir -p "$out"
cd "$out"
for nt in "$@"; do
  CAFFEINE_RECIPE="$src/testdata/reference/caffeine/ref/psi4_recipe.json" PSI4_THREADS=$nt \
    OMP_NUM_THREADS=$nt OPENBLAS_NUM_THREADS=$nt MKL_NUM_THREADS=$nt \
    psi4 -n "$nt" "$src/bench/psi4/caffeine_cubeprop.py" "out-$nt.txt"
done
