#!/usr/bin/env bash
# The hook check on small source trees: each case declares one hook in a
# class Box of trading/a.h, writes the lines of the program (trading/a.cpp)
# and of a test file ("\n" starts a new line), and expects the check to
# pass or fail; where it names a place, the check must list that setter as
# one whose receiver it cannot place. Every case's tree is written first and
# the check reads them all in one run.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_hooks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-hooks-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

trees=() described=() expectations=() places=()
case_tree() {  # description expected place: a fresh tree for the next case
  tree="$work/${#trees[@]}"
  trees+=("$tree") described+=("$1") expectations+=("$2") places+=("$3")
}
# line above | declaration | program lines | test file | test line | expected exit status | place listed
while IFS='|' read -r above declaration program testfile testline expected place; do
  case_tree "'$declaration', program '$program', $testfile '$testline'" "$expected" "$place"
  mkdir -p "$tree/trading" "$tree/$(dirname "$testfile")"
  printf '%s\n' '#include <functional>' '#include <vector>' 'struct Box {' "$above" "$(printf '%b' "$declaration")" '  void Fill();' '};' \
    'struct Other {' '  int hook;' '};' >"$tree/trading/a.h"
  printf '#include "trading/a.h"\n%b\n' "$program" >"$tree/trading/a.cpp"
  printf '%b\n' "$testline" >"$tree/$testfile"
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
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = 0; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  std::function<void()> none;\n  box.hook = none;\n}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  std::function<void()> none;\n  none = [] {};\n  box.hook = none;\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  std::function<void()> some = [] {};\n  box.hook = some;\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Box::SetHook(std::function<void()> f) { hook = f; }|tests/a_test.cpp|  box.SetHook([] {});|1|
// hook|  std::function<void()> hook;|void Box::SetHook(std::function<void()> f) { hook = std::move(f); }\nvoid Run(Box &box) { box.SetHook(nullptr); }|tests/a_test.cpp|  box.SetHook([] {});|1|
// hook|  std::function<void()> hook;|void Box::SetHook(std::function<void()> f) { hook = std::move(f); }\nvoid Run(Box &box) { box.SetHook([] {}); }|tests/a_test.cpp|  box.SetHook([] {});|0|
// hook|  std::function<void()> hook;|void Box::SetHook(std::function<void()> f) { hook = f; }\nvoid Pass(Box &box, int n, std::function<void()> g) { box.SetHook(g); }\nvoid Run(Box &box) { Pass(box, 1, [] {}); }|tests/a_test.cpp|  box.SetHook([] {});|0|
// hook|  std::function<void()> hook;\n  void SetHook(std::function<void()> f);|void Box::SetHook(std::function<void()> f) { hook = f; }|tests/a_test.cpp|  box.SetHook([] {});|1|
// hook|  std::function<void()> hook;\n  void SetHook(std::function<void()> f);|void Box::SetHook(std::function<void()> f) { hook = f; }\nvoid Run(Box &box) { box.SetHook([] {}); }|tests/a_test.cpp|  box.SetHook([] {});|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { std::function<void()> none; box.hook = none; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { std::function<void()> some = [] {}; box.hook = some; }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = std::function<void()>(nullptr); }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = std::function<void()>([] {}); }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = {nullptr}; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  std::function<void()> none;\n  box.hook = std::move(none);\n}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;\n  void SetHook(std::function<void()> f);|void Box::SetHook(std::function<void()> f) { hook.swap(f); }|tests/a_test.cpp|  box.SetHook([] {});|1|
// hook|  std::function<void()> hook;\n  void SetHook(std::function<void()> f);|void Box::SetHook(std::function<void()> f) { std::swap(hook, f); }|tests/a_test.cpp|  box.SetHook([] {});|1|
// hook|  std::function<void()> hook;\n  void SetHook(std::function<void()> f);|void Box::SetHook(std::function<void()> f) { std::swap(hook, f); }\nvoid Run(Box &box) { box.SetHook([] {}); }|tests/a_test.cpp|  box.SetHook([] {});|0|
// hook|  std::function<void()> hook;||tests/a_test.cpp|  box.hook\n      = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) {\n  box.hook\n      = [] {};\n}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { box.hook = std::function<void()>(); }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box box{.hook = nullptr};|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Box::Fill() { if (ready) hook = nullptr; }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook(nullptr) {}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook{} {}|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|Box::Box() : hook([] {}) {}|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { std::exchange(box.hook, nullptr); }|tests/a_test.cpp|  box.hook = [] {};|1|
// hook|  std::function<void()> hook;|void Run(Box &box) { auto old = std::exchange(box.hook, [] {}); }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box, std::function<void()> f) { box.hook.swap(f); }\nvoid Go(Box &box) { Run(box, [] {}); }|tests/a_test.cpp|  box.hook = [] {};|0|
// hook|  std::function<void()> hook;|void Run(Box &box) { std::function<void()> none; box.hook = std::move(none); }|tests/a_test.cpp|  box.hook = [] {};|1|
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
  [ -n "$testline" ] || testline='void Check(Tray &tray) { tray.hook = [] {}; }'
  case_tree "Tray's '$trayhook', program '$program', test '$testline'" "$expected" "$place"
  mkdir -p "$tree/trading" "$tree/tests"
  printf '%s\n' '#include <functional>' 'struct Box {' '  std::function<void()> hook;' '};' 'class Tray {' ' public:' \
    '  Tray();' '  void Fill();' "$trayhook" '  Box box;' '};' 'Box &TheBox();' >"$tree/trading/a.h"
  printf '%s\n' '#include "trading/a.h"' "$program" >"$tree/trading/a.cpp"
  printf '#include "trading/a.h"\n%b\n' "$testline" >"$tree/tests/a_test.cpp"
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

# The check's messages on every tree, each after a line "== <exit status> <tree>".
bash "$check" "${trees[@]}" 2>"$work/said"
declare -A status said
while IFS= read -r line; do
  if [[ $line == "== "* ]]; then
    read -r _ code tree <<<"$line"
    status[$tree]=$code
  else
    said[$tree]+="$line"$'\n'
  fi
done <"$work/said"
failures=0
for n in "${!trees[@]}"; do
  tree=${trees[n]}
  if [ "${status[$tree]:-none}" != "${expectations[n]}" ]; then
    echo "FAIL: ${described[n]}: exit ${status[$tree]:-none}, expected ${expectations[n]}"
    failures=$((failures + 1))
  fi
  if [ -n "${places[n]}" ] && [[ ${said[$tree]:-} != *$'\n'"  ${places[n]}: hook "* && ${said[$tree]:-} != "  ${places[n]}: hook "* ]]; then
    echo "FAIL: ${described[n]}: ${places[n]} is not listed as a setter the check cannot place"
    failures=$((failures + 1))
  fi
done
echo "${#trees[@]} trees checked, $failures failure(s)"
exit $((failures > 0))
