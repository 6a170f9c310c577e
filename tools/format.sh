#!/bin/bash
# Formats the tree's C and C++ sources with the root .clang-format, or with
# --check only reports the files that differ from it (CI runs the check).
# Generated sources carry their own .clang-format that turns formatting off,
# since their tests compare them with their generator's output.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.h' '*.c' '*.cpp')
if [ "${1:-}" = "--check" ]; then
  "$fmt" --dry-run --Werror "${files[@]}"
  echo "format: ${#files[@]} files as .clang-format has them"
else
  "$fmt" -i "${files[@]}"
fi
