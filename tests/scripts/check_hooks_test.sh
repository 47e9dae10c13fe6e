#!/usr/bin/env bash
# The hook check on small source trees: each case declares one hook in a
# class Box of trading/a.h, writes the lines of the program (trading/a.cpp;
# "\n" starts a new line) and one of a test file, and expects the check to
# pass or fail; where it names a place, the check must list that setter as
# one whose receiver it cannot place.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_hooks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-hooks-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

failures=0
# line above | declaration | program lines | test file | test line | expected exit status | place listed
while IFS='|' read -r above declaration program testfile testline expected place; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/trading" "$tree/$(dirname "$testfile")"
  printf '%s\n' '#include <functional>' '#include <vector>' 'struct Box {' "$above" "$declaration" '  void Fill();' '};' \
    'struct Other {' '  int hook;' '};' >"$tree/trading/a.h"
  printf '#include "trading/a.h"\n%b\n' "$program" >"$tree/trading/a.cpp"
  printf '%s\n' "$testline" >"$tree/$testfile"
  bash "$check" "$tree" 2>"$work/err"
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$declaration', program '$program', $testfile '$testline': exit $got, expected $expected"
    failures=$((failures + 1))
  fi
  if [ -n "$place" ] && ! grep -q "^  $place: hook " "$work/err"; then
    echo "FAIL: program '$program': $place is not listed as a setter the check cannot place"
    failures=$((failures + 1))
  fi
done <<'CASES'
// hook|  std::function<void()> hook;||tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box *box) { box->hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|Box box{.hook = [] {}};|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|Box box{\n    .hook = [] {},\n};|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|Box Make() { return {.hook = [] {}}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Box::Fill() { if (ready) hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(std::vector<Box> &boxes) { for (auto &box : boxes) box.hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  box\n      .hook = [] {};\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box *boxes[2]) { boxes[1]->hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Other *c) { if (auto *b = dynamic_cast<Box *>(c)) b->hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|template <class T>\nT *Make() { return new T; }\nvoid Run() {\n  auto *box = Make<Box>();\n  box->hook = [] {};\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|template <class Base>\nstruct Flat : public Base {};\nstruct Tree : public Flat<Box> {};\nvoid Run(Tree &tree) { tree.hook = [] {}; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|struct Holder {\n  Box box;\n  void Fill();\n};\nvoid Holder::Fill() {\n  if (ready && box)\n    box.hook = [] {};\n}|tests/a_test.cpp|  box.hook = [] {};|0|
  NAME_OF(Box)|  std::function<void()> hook;||tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { if (box.hook == nullptr) return; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hooks = [] {}; }|tests/a_test.cpp|  box.hook = nullptr;|1|
// hook|  std::function<void()> hook;|  box.hook = [] {};|tests/a_test.cpp|  box.hook = [] {};|1|trading/a.cpp:2
// hook|  std::function<void()> hook;|static int hook;\nvoid Run() { hook = 1; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|auto fill = [](auto &box) { box.hook = 1; };|tests/a_test.cpp|  box.hook = [] {};|1|trading/a.cpp:2
// hook|  std::function<void()> hook;|void Run(std::vector<Other> &others) { for (auto &other : others) other.hook = 1; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Other &other) {\n  other\n      .hook = 1;\n}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Other Make() { return {.hook = 1}; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;||bench/a_bench.cpp|  box->hook = [] {};|1|
// hook|  std::function<void()> hook;||testing/a.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;||plugin/tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook(); }|tests/a_test.cpp|  box.hook();|0|
// empty: the default; a test seam|  std::function<void()> hook;||tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;  // test seam (default: none)||tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<bool(int a, int b)> hook = nullptr;||tests/a_test.cpp|  box.hook = nullptr;|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = nullptr; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = {}; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = std::function<void()>(); }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box box{.hook = nullptr};|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Box::Fill() { if (ready) hook = nullptr; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook(nullptr) {}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook{} {}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook([] {}) {}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { std::exchange(box.hook, nullptr); }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { auto old = std::exchange(box.hook, [] {}); }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box, std::function<void()> f) { box.hook.swap(f); }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  auto &h = box.hook;\n  h = [] {};\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  auto &h = box.hook;\n  h = nullptr;\n}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box &box) { auto &h = box.hook; h = [] {}; }|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box *box) { std::function<void()> &h{box->hook}; h = [] {}; }|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box &box) { std::exchange(box.hook, [] {}); }|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box &box, std::function<void()> f) { box.hook.swap(f); }|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box &box, std::function<void()> f) { std::swap(f, box.hook); }|1|
// hook|  std::function<void()> hook;||tests/a_test.cpp|auto fill = [](auto &box) { auto &h = box.hook; h = [] {}; };|1|tests/a_test.cpp:1
// hook|  std::function<void()> hook;||tests/a_test.cpp|void T(Box &box) { const auto &h = box.hook; if (h) h(); }|0|
CASES

# Two classes with a hook of one name: the program sets Box's, only a test
# sets Tray's. A setter counts for its receiver's class, whether that is a
# local, a parameter, a member or a function's result; a member function of
# Tray that sets its own hook, a constructor's initialiser or a value in the
# declaration counts for Tray. A lambda's parameter hides a name outside it:
# its receiver is of the parameter's class, or, declared auto, of a class
# the check cannot place, and lists.
# Tray's declaration | program lines | expected exit status | test line (else the test sets tray.hook) | place listed
while IFS='|' read -r trayhook program expected testline place; do
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/trading" "$tree/tests"
  printf '%s\n' '#include <functional>' 'struct Box {' '  std::function<void()> hook;' '};' 'class Tray {' ' public:' \
    '  Tray();' '  void Fill();' "$trayhook" '  Box box;' '};' 'Box &TheBox();' >"$tree/trading/a.h"
  printf '%s\n' '#include "trading/a.h"' "$program" >"$tree/trading/a.cpp"
  [ -n "$testline" ] || testline='void Check(Tray &tray) { tray.hook = [] {}; }'
  printf '#include "trading/a.h"\n%b\n' "$testline" >"$tree/tests/a_test.cpp"
  bash "$check" "$tree" 2>"$work/err"
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: Tray's '$trayhook', program '$program', test '$testline': exit $got, expected $expected"
    failures=$((failures + 1))
  fi
  if [ -n "$place" ] && ! grep -q "^  $place: hook " "$work/err"; then
    echo "FAIL: test '$testline': $place is not listed as a setter the check cannot place"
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
  std::function<void()> hook;|void Run(Box &box) { box.hook = [] {}; }|0|void Check(Box &box, Tray &tray) { auto fill = [](auto &box) { box.hook = [] {}; }; fill(tray); }|tests/a_test.cpp:2
  std::function<void()> hook;|void Run(Box &box) { box.hook = [] {}; }|0|void Check(Tray &tray) {\n  Box box;\n  auto fill = [&](auto &box) {\n    box.hook = [] {};\n  };\n  fill(tray);\n}|tests/a_test.cpp:5
  std::function<void()> hook;|void Run(Box &box) { box.hook = [] {}; }|1|void Check(Box &box, Tray &tray) { auto fill = [](Tray &box) { box.hook = [] {}; }; fill(tray); }|
CASES
exit $((failures > 0))
