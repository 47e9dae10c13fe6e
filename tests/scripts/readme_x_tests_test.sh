#!/usr/bin/env bash
# The README names every test that drives the real program on an X server:
# each kivo_x_test entry of tests/CMakeLists.txt appears there in backticks.
# A tree whose README leaves one out fails, with the name it misses.
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
missing=0
while read -r name; do
  if ! grep -qF "\`$name\`" "$root/README.md"; then
    echo "README.md does not name the X-server test $name" >&2
    missing=1
  fi
done < <(sed -n 's/^[[:space:]]*kivo_x_test(\([a-z_]*\) .*/\1/p' "$root/tests/CMakeLists.txt")
# The check reads the entries at all: an empty list would pass anything.
[ -n "$(sed -n 's/^[[:space:]]*kivo_x_test(\([a-z_]*\) .*/\1/p' "$root/tests/CMakeLists.txt")" ] || {
  echo "no kivo_x_test entry found in tests/CMakeLists.txt" >&2; exit 1; }
exit $missing
