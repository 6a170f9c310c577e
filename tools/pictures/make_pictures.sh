#!/usr/bin/env bash
# Makes the README's pictures again from the bundled example, with the
# suite's own capture: bash tools/pictures/make_pictures.sh [build dir]
# (default build/, with readme_pictures, logsift, velpoint and GEOMRELAX
# built). The programs run under Xvfb with Mesa's software GL, from an
# installation tree in a temporary directory that links this build's
# programs and the source tree's data; the pictures go to docs/pictures/.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out=$src/docs/pictures
for p in readme_pictures logsift velpoint GEOMRELAX; do
  [ -x "$build/bin/$p" ] || { echo "make_pictures: $build/bin/$p is not built" >&2; exit 1; }
done
tmp=$(mktemp -d /tmp/vel_pictures.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/vel/VELMOL/bin" "$tmp/home" "$out"
for p in logsift velpoint GEOMRELAX; do ln -s "$build/bin/$p" "$tmp/vel/VELMOL/bin/$p"; done
ln -s "$src/velmol/data/blocks" "$tmp/vel/VELMOL/blocks"
ln -s "$src/velmol/data/fragments" "$tmp/vel/VELMOL/fragments"
# the job is copied so that its grid files are new ones
cp -r "$src/testdata/jobs/example" "$tmp/example"
# a library fragment as a build file: the builder opens it with its types
# and bonds
{ echo '$ident: VLB (VELMol builder file)'; cat "$src/velmol/data/fragments/AMINO ACIDS/tryptophan.vlf"; } \
  > "$tmp/tryptophan.vlb"
HOME=$tmp/home VEL_ROOT=$tmp/vel VELMOL_CONF=$src/velmol/data/velmol.conf LIBGL_ALWAYS_SOFTWARE=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/readme_pictures" "$tmp/example/example.out" \
  "$tmp/tryptophan.vlb" "$tmp"
for p in viewer homo potential builder; do mv "$tmp/$p.jpg" "$out/$p.jpg"; done
echo "pictures in $out"
