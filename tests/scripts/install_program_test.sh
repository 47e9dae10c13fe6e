#!/usr/bin/env bash
# The run command's program folder: laid out by scripts/install_program.sh
# from a build, it holds the drawing library the capture loads by name (so
# pictures can be saved in more formats than BMP), every library there finds
# what it links against, and the two skins it writes are two looks.
#   install_program_test.sh <build folder>
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
program=$(mktemp -d "${TMPDIR:-/tmp}/kivo-program-XXXXXX")
trap 'rm -rf "$program"' EXIT
"$source/scripts/install_program.sh" "$build" "$program"
[ -f "$program/libgdipwrap.so" ] || { echo "no drawing library beside the program" >&2; exit 1; }
for file in "$program"/kivon "$program"/*.so; do
  if ldd "$file" | grep -q "not found"; then
    echo "$(basename "$file") misses a library:" >&2
    ldd "$file" | grep "not found" >&2
    exit 1
  fi
done
for layout in 0 1; do
  if cmp -s "$program/skin/$layout/0/skin.ini" "$program/skin/$layout/1/skin.ini"; then
    echo "the two skins of layout $layout are the same" >&2
    exit 1
  fi
done
echo "the program folder holds the drawing library and two skins"
