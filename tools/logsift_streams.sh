#!/bin/sh
# Writes <job>.vlm beside the complete fixture jobs of testdata/jobs with the
# logsift of a build directory (default build): sh tools/logsift_streams.sh [build]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$top/build}/bin/logsift
for j in example water ch2_triplet opt freq nmr open open8 open_sp; do
  "$bin" "$top/testdata/jobs/$j/$j.out" > "$top/testdata/jobs/$j/$j.vlm" 2>/dev/null
done
