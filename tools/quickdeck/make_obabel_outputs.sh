#!/usr/bin/env bash
# Stores Open Babel's readings of the decks that quickdeck writes for the
# build files in testdata/quickdeck, for the deck tests to compare with.
#   bash tools/quickdeck/make_obabel_outputs.sh [build directory]
# Needs the build's quickdeck_write_deck and Debian's openbabel package
# (obabel). Per molecule <m> (charge and multiplicity below):
#   <m>.gzmat          Pople-style deck
#   <m>.gzmat.xyz      obabel -igzmat <m>.gzmat -oxyz      (elements, geometry)
#   <m>.gzmat.com      obabel -igzmat <m>.gzmat -ocom      (charge, multiplicity)
#   <m>.inp            engine-style deck with the atoms included
#   <m>.inc.xyz        its atom lines as an XYZ file
#   <m>.inc.gamin      obabel -ixyz <m>.inc.xyz -ogamin    (ten decimals)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
tool=$build/bin/quickdeck_write_deck
out=testdata/quickdeck/obabel
mkdir -p "$out"
obabel -V > "$out/obabel-version.txt"

tool=$(realpath "$tool")
cd "$out"
while read -r m charge mult; do
  vlb=../$m.vlb
  "$tool" pople "$vlb" "$charge" "$mult" > "$m.gzmat"
  obabel -igzmat "$m.gzmat" -oxyz -O "$m.gzmat.xyz"
  obabel -igzmat "$m.gzmat" -ocom -O "$m.gzmat.com"
  "$tool" vel "$vlb" "$charge" "$mult" > "$m.inp"
  # The atom lines run from the GEOM line to the first step line.
  awk '/^GEOM=/ {on = 1; next} /^!/ {on = 0} on' "$m.inp" > "$m.atoms"
  { wc -l < "$m.atoms" | tr -d ' '; echo "$m"; cat "$m.atoms"; } > "$m.inc.xyz"
  rm "$m.atoms"
  obabel -ixyz "$m.inc.xyz" -ogamin -O "$m.inc.gamin"
done <<'LIST'
water 0 1
ethanol 0 1
chfclbr 0 1
chain30 0 1
propyne 1 2
LIST
