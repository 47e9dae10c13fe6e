#!/usr/bin/env bash
# The hook check on small source trees: each case declares one hook in a
# header of trading/, writes one line of the program (trading/a.cpp) and one
# of a test file, and expects the check to pass or fail.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_hooks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-hooks-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
# line above | declaration | program line | test file | test line | expected exit status
while IFS='|' read -r above declaration program testfile testline expected; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/trading" "$tree/$(dirname "$testfile")"
  printf '%s\n%s\n' "$above" "$declaration" >"$tree/trading/a.h"
  printf '%s\n' "$program" >"$tree/trading/a.cpp"
  printf '%s\n' "$testline" >"$tree/$testfile"
  bash "$check" "$tree" 2>/dev/null
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$declaration', program '$program', $testfile '$testline': exit $got, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
// hook|  std::function<void()> hook;||tests/a_test.cpp|  box.hook = [] {};|1
// hook|  std::function<void()> hook;|  box.hook = [] {};|tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<void()> hook;|  box->hook = Run;|tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<void()> hook;|  Box box{.hook = Run};|tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<void()> hook;|  if (ready) hook = Run;|tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<void()> hook;|  if (box.hook == nullptr) return;|tests/a_test.cpp|  box.hook = [] {};|1
// hook|  std::function<void()> hook;|  box.hooks = Run;|tests/a_test.cpp|  box.hook = nullptr;|1
// hook|  std::function<void()> hook;||bench/a_bench.cpp|  box->hook = [] {};|1
// hook|  std::function<void()> hook;||testing/a.cpp|  box.hook = [] {};|1
// hook|  std::function<void()> hook;||plugin/tests/a_test.cpp|  box.hook = [] {};|1
// hook|  std::function<void()> hook;|  box.hook();|tests/a_test.cpp|  box.hook();|0
// empty: the default; a test seam|  std::function<void()> hook;||tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<void()> hook;  // test seam (default: none)||tests/a_test.cpp|  box.hook = [] {};|0
// hook|  std::function<bool(int a, int b)> hook = nullptr;||tests/a_test.cpp|  box.hook = nullptr;|1
CASES

# Two classes with a hook of one name: the program sets Box's, only a test
# sets Tray's. A setter counts for its receiver's class, whether that is a
# local, a parameter, a member or a function's result; a member function of
# Tray that sets its own hook, a constructor's initialiser or a value in the
# declaration counts for Tray.
# Tray's declaration | program lines | expected exit status
while IFS='|' read -r trayhook program expected; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/trading" "$tree/tests"
  printf '%s\n' '#include <functional>' 'struct Box {' '  std::function<void()> hook;' '};' 'class Tray {' ' public:' \
    '  Tray();' '  void Fill();' "$trayhook" '  Box box;' '};' 'Box &TheBox();' >"$tree/trading/a.h"
  printf '%s\n' '#include "trading/a.h"' "$program" >"$tree/trading/a.cpp"
  printf '%s\n' '#include "trading/a.h"' 'void Check(Tray &tray) { tray.hook = [] {}; }' >"$tree/tests/a_test.cpp"
  bash "$check" "$tree" 2>/dev/null
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: Tray's '$trayhook', program '$program': exit $got, expected $expected"
    failures=$((failures + 1))
  fi
done <<'CASES'
  std::function<void()> hook;|void Run(Box &box) { box.hook = [] {}; }|1
  std::function<void()> hook;|void Run() { Box box; box.hook = [] {}; }|1
  std::function<void()> hook;|void Run(Tray *tray) { tray->box.hook = [] {}; }|1
  std::function<void()> hook;|void Run() { TheBox().hook = [] {}; }|1
  std::function<void()> hook;|void Run() { Box box{.hook = [] {}}; }|1
  std::function<void()> hook;|void Run(Tray &tray) { tray.hook = [] {}; }|0
  std::function<void()> hook;|void Run() { Tray tray; tray.hook = [] {}; }|0
  std::function<void()> hook;|void Tray::Fill() { hook = [] {}; }|0
  std::function<void()> hook;|Tray::Tray() : hook([] {}) {}|0
  std::function<void()> hook = [] {};||0
CASES
exit $((failures > 0))
