#!/usr/bin/env bash
# Fails when a hook is filled only by the tests.
#
# A hook is a std::function member declared in a header of the program's
# folders. When a test (tests/, testing/, bench/, or a tests/ folder inside
# another) sets a hook and no source of the program ever does, the tests
# pass while the running program calls an empty hook and does nothing there.
#
# A hook that is meant to stay empty in the program, a seam only tests fill
# with a default behaviour when it is empty, says "test seam" on its
# declaration line or the line above it; it is not listed.
#
# A hook counts as set where a source writes obj.hook = ..., obj->hook = ...,
# { .hook = ... }, or hook = ... at the start of a statement (after an
# optional if (...)).
#
# Usage: scripts/check_hooks.sh [source root]   (default: the repository)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

folders=(platform classlib core market formula views charts trading shell plugin standins testing tests bench)
present=()
for folder in "${folders[@]}"; do
  [ -d "$folder" ] && present+=("$folder")
done
((${#present[@]})) || exit 0

sources() {
  find "${present[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | LC_ALL=C sort
}

# file:line:name:seam of every hook declaration in a program header.
declarations=$(sources | grep -E '\.(h|hpp)$' | grep -vE '^(tests|testing|bench)/|/tests/' |
  xargs -r awk '
    FNR == 1 { above = "" }
    {
      line = $0
      seam = (index(line, "test seam") || index(above, "test seam")) ? 1 : 0
      rest = line
      while (match(rest, /std::function<[^;{]*>[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*([;={]|$)/)) {
        found = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        sub(/^std::function<[^;{]*>[ \t]+/, "", found)
        sub(/[ \t]*[;={]?$/, "", found)
        print FILENAME ":" FNR ":" found ":" seam
      }
      above = line
    }' || true)

# file:name of every assignment to a member or a name at a statement start.
assignments=$(sources | xargs -r grep -HoE \
  -e '(\.|->)[[:space:]]*[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=([^=]|$)' \
  -e '^[[:space:]]*(if[[:space:]]*\(.*\)[[:space:]]*)?[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=([^=]|$)' |
  sed -E 's/^([^:]*):(.*[^A-Za-z0-9_])?([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*=.*$/\1:\3/' || true)

listed=$(awk -F: '
  function testside(path) { return path ~ /^(tests|testing|bench)\// || path ~ /\/tests\// }
  FILENAME == ARGV[1] {
    if (NF < 4) next
    name = $3
    if (!(name in where)) { where[name] = $1 ":" $2; order[++count] = name }
    if (!$4) needed[name] = 1
    next
  }
  {
    name = $2
    if (!(name in needed)) next
    if (!testside($1)) { program[name] = 1; next }
    key = name SUBSEP $1
    if (key in seen) next
    seen[key] = 1
    if (++tests[name] <= 3) setters[name] = setters[name] (tests[name] > 1 ? ", " : "") $1
  }
  END {
    for (i = 1; i <= count; ++i) {
      name = order[i]
      if ((name in needed) && (name in tests) && !(name in program))
        print name "  (declared " where[name] "; set only in " setters[name] ")"
    }
  }' <(printf '%s\n' "$declarations") <(printf '%s\n' "$assignments") | LC_ALL=C sort)

if [ -n "$listed" ]; then
  echo "$(wc -l <<<"$listed") hook(s) that tests set and the program never does:" >&2
  sed 's/^/  /' <<<"$listed" >&2
  echo "hook check failed: set each hook where the program builds its owner, or, when it only lets tests in and" \
       "has a default, say \"test seam\" and the default on its declaration line or the line above" >&2
  exit 1
fi
