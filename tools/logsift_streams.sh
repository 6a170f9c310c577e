#!/bin/sh
# Writes <job>.vlm for the complete fixture jobs of testdata/jobs with the
# logsift of a build directory (default build), beside the jobs or under
# OUTDIR/<job>/:  sh tools/logsift_streams.sh [build] [OUTDIR]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build}/bin/logsift
out=${2:-$top/testdata/jobs}
for j in example water ch2_triplet opt freq nmr open open8 open_sp; do
  mkdir -p "$out/$j"
  "$bin" "$top/testdata/jobs/$j/$j.out" > "$out/$j/$j.vlm" 2>/dev/null
done
