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
# A hook is a member of its class: it counts as set where a source writes
# obj.hook = ..., obj->hook = ... with obj of that class (or one derived
# from it), Class{.hook = ...}, or hook = ... at the start of a statement
# (after an optional if (...)) inside a member function of the class; where
# the declaration gives it a value; or where a constructor of the class
# names it in its initialiser list; also std::exchange(obj.hook, ...),
# swap(obj.hook, ...), obj.hook.swap(...), and a reference to the hook
# (auto &h = obj.hook;) that a later line assigns or swaps. Only a fill
# counts for the program: a line that empties a hook (= nullptr, = {},
# hook(nullptr) in the initialiser list) sets nothing. A lambda's parameter
# hides a name outside the lambda. The check lists the setters whose
# receiver's class it cannot work out (a parameter or variable declared
# auto, for example): a program's counts for no hook, a test's for the one
# class that declares a hook of its name.
#
# Usage: scripts/check_hooks.sh [source root]   (default: the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${1:-"$here/.."}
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

command -v ctags >/dev/null || { echo "hook check: ctags (universal-ctags) is missing; scripts/setup.sh installs it" >&2; exit 2; }
# ctags tells which class declares each hook and of which class the
# receiver of each setter is (its locals, parameters, members and function
# results), so a setter counts for its own class's hook and not for every
# hook of that name.
list=$(mktemp "${TMPDIR:-/tmp}/kivo-hook-files-XXXXXX")
trap 'rm -f "$list"' EXIT
sources >"$list"
# A macro written alone on a line of a class body, without a semicolon
# (NAME(Class)), would hide the member after it from ctags: ctags reads
# every such macro as empty.
macros=()
while read -r macro; do
  macros+=(-D "$macro(...)=")
done < <(grep -hoE '^\s+[A-Z][A-Z0-9_]*\([^;]*\)\s*(//.*)?$' $(grep -E '\.(h|hpp)$' "$list") /dev/null |
         sed -E 's/^\s+([A-Z0-9_]+)\(.*/\1/' | LC_ALL=C sort -u)
listed=$(ctags --kinds-C++=+lz --fields=+nKSte+i --fields-C++=+{template} "${macros[@]}" --output-format=json -f - -L "$list" |
         python3 "$here/check_hooks.py" . "$list")

if [ -n "$listed" ]; then
  echo "$(wc -l <<<"$listed") hook(s) that tests set and the program never does:" >&2
  sed 's/^/  /' <<<"$listed" >&2
  echo "hook check failed: set each hook where the program builds its owner, or, when it only lets tests in and" \
       "has a default, say \"test seam\" and the default on its declaration line or the line above" >&2
  exit 1
fi
