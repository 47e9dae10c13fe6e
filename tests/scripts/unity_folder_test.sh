#!/usr/bin/env bash
# The build does not depend on the name of the folder it is in: a copy of
# the sources under a folder whose name a regular expression would read
# otherwise ("c++kivo") configures as a unity build, and the stand-alone
# parse of the batched sources is there (one <target>_alone per target), for
# every source that follows another in its batch.
# Only the configure runs; nothing is compiled.
#   unity_folder_test.sh <cmake> <C compiler> <C++ compiler>
set -euo pipefail
cmake=$1 cc=$2 cxx=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-folder-XXXXXX")
trap 'rm -rf "$work"' EXIT
copy="$work/a+b/c++kivo"
mkdir -p "$copy"

# The sources as a clone holds them (with files not yet committed), else
# the tree without its build folders.
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$copy"
else
  tar -C "$source" --exclude='./build*' -cf - . | tar -xf - -C "$copy"
fi

if ! "$cmake" -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
       -DKIVO_UNITY_BUILD=ON -DKIVO_ALONE_CHECK=ON -DKIVO_BENCH=OFF >"$work/configure.log" 2>&1; then
  echo "configure under $copy failed:" >&2
  tail -20 "$work/configure.log" >&2
  exit 1
fi

targets=$(cd "$copy/build" && ninja -t targets all | sed -nE 's/^([A-Za-z0-9_]+_alone): .*/\1/p' | grep -v "^cmake_" | sort -u)
failures=0
for target in platform_alone market_alone trading_alone shell_alone plugin_alone trading_tests_alone; do
  if ! grep -qx "$target" <<<"$targets"; then
    echo "FAIL: no $target under $copy" >&2
    failures=$((failures + 1))
  fi
done
# The parse reads the copy's sources, not some other tree's.
if ! grep -q "$copy/market/" "$copy/build/compile_commands.json"; then
  echo "FAIL: the copy's compile commands name no source of the copy" >&2
  failures=$((failures + 1))
fi
# Every source a batch holds after its first is parsed on its own; the first
# is compiled in its batch with nothing before it.
parsed=$(sed -nE 's/.*-o CMakeFiles\/[A-Za-z0-9_]+_alone\.dir\/.* -c (.*)",?$/\1/p' "$copy/build/compile_commands.json" | sort -u)
batches=$(find "$copy/build" -path '*/Unity/unity_*.cxx' | wc -l)
while IFS= read -r batch; do
  sed -nE 's/^#include "(.*)"$/\1/p' "$batch" | tail -n +2
done < <(find "$copy/build" -path '*/Unity/unity_*.cxx') | sort -u >"$work/batched"
unparsed=$(comm -23 "$work/batched" - <<<"$parsed")
if [ "$batches" = 0 ] || [ -n "$unparsed" ]; then
  echo "FAIL: $batches batches; sources batched after another one that are not parsed on their own:" $unparsed >&2
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "configured under $copy with $(wc -l <<<"$targets") stand-alone parse targets"
