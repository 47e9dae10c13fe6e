#!/usr/bin/env bash
# What the firing simulation catches: each patch beside this script puts one
# deliberate fault into the firing path. For each, the script applies it to a
# scratch checkout of the committed tree (a git worktree of its own, never
# this checkout), builds trading_tests there as CI does, runs every seed CI
# runs and a fixed range of fresh seeds, each in a process of its own, and
# counts the seeds that fail. A run without any patch comes first: a seed it
# fails is no fault's catch.
#
#   tests/sim_faults/run.sh [PATCH...]     all the patches when none is named
#
# SIM_FAULTS_DIR     scratch checkout and build (default /tmp/kivo-sim-faults);
#                    kept between runs, so a second run builds only what changed
# SIM_FAULTS_FIRST   the first fresh seed (default 700000)
# SIM_FAULTS_COUNT   fresh seeds (default 40)
# SIM_FAULTS_JOBS    build jobs and seed processes at once (default 4)
# SIM_FAULTS_EVENTS  events a seed (default the test's own, 60)
# SIM_FAULTS_MODE    the mode the fresh seeds run in (lost, cancels, stoptears,
#                    trailing, twocontracts, defaults; default none)
# SIM_FAULTS_TIMEOUT seconds a seed may take before it counts as caught (600)
#
# The table goes to stdout and to $SIM_FAULTS_DIR/table.md; the rule each
# caught seed broke to $SIM_FAULTS_DIR/caught.txt. Too slow for CI: run it
# whenever the firing path changes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
dir=${SIM_FAULTS_DIR:-/tmp/kivo-sim-faults}
first=${SIM_FAULTS_FIRST:-700000}
count=${SIM_FAULTS_COUNT:-40}
jobs=${SIM_FAULTS_JOBS:-4}
limit=${SIM_FAULTS_TIMEOUT:-600}
tree=$dir/tree
build=$dir/build

patches=()
if [ $# -gt 0 ]; then
  for p in "$@"; do patches+=("$(cd "$(dirname "$p")" && pwd)/$(basename "$p")"); done
else
  # Those of one source one after the other: each source is compiled once
  # for its faults and once back.
  mapfile -t patches < <(for p in "$here"/*.patch; do
    echo "$(sed -n 's|^diff --git a/\([^ ]*\) .*|\1|p' "$p" | head -1) $p"
  done | sort | cut -d' ' -f2-)
fi

# The scratch checkout, at the commit this checkout stands on.
mkdir -p "$dir"
commit=$(git -C "$repo" rev-parse HEAD)
if [ -e "$tree/.git" ]; then
  git -C "$tree" checkout -q -f --detach "$commit"
else
  git -C "$repo" worktree add -q --detach "$tree" "$commit"
fi
git -C "$tree" checkout -q -- .
[ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ] &&
  echo "note: changes not committed here are not in the scratch checkout" >&2

# As CI builds it; the stand-alone parse of each source and the benchmarks
# are left out, as they judge nothing here.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON -DKIVO_WERROR=ON \
        -DKIVO_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKIVO_ALONE_CHECK=OFF -DKIVO_BENCH=OFF >/dev/null
fi

# The seeds CI runs, as the test names them.
sim=$tree/tests/trading/firing_sim_test.cpp
ci_seeds=$(python3 - "$sim" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
seeds = re.findall(r"\d+", re.search(r"kSeeds\[\]\s*=\s*\{([^}]*)\}", text).group(1))
first, count = map(int, re.search(r"kFreshFirst\s*=\s*(\d+),\s*kFreshCount\s*=\s*(\d+)", text).groups())
seeds += [str(s) for s in range(first, first + count)]
# The longer runs' seeds, each as SEED@EVENTS.
long = re.search(r"kLongSeeds\[\]\s*=\s*\{(.*?)\};", text, re.S)
if long:
    seeds += [f"{seed}@{events}" for seed, events in re.findall(r"\{\s*(\d+)\s*,\s*(\d+)\s*\}", long.group(1))]
# Those of the other modes, each as SEED@60@MODE: lost trade pushes, the
# trader's cancels of the program's closes, crashes that tear a stop file,
# the trader's trailing stops and take-profits, a second contract.
for array, mode in (("kLostPushSeeds", "lost"), ("kOwnCancelSeeds", "cancels"), ("kStopTearSeeds", "stoptears"),
                    ("kTrailingSeeds", "trailing"), ("kTwoContractSeeds", "twocontracts"), ("kDefaultsSeeds", "defaults")):
    listed = re.search(r"\b" + array + r"\[\]\s*=\s*\{([^}]*)\}", text)
    if listed:
        seeds += [f"{seed}@60@{mode}" for seed in re.findall(r"\d+", listed.group(1))]
# Lost trade pushes and the trader's cancels over the longer runs.
for array, mode in (("kLongLostPushSeeds", "lost"), ("kLongOwnCancelSeeds", "cancels")):
    listed = re.search(r"\b" + array + r"\[\]\s*=\s*\{([^}]*)\}", text)
    if listed:
        seeds += [f"{seed}@120@{mode}" for seed in re.findall(r"\d+", listed.group(1))]
print(" ".join(dict.fromkeys(seeds)))
EOF
)
fresh_seeds=$(seq "$first" $((first + count - 1)))
if [ -n "${SIM_FAULTS_MODE:-}" ]; then
  fresh_seeds=$(for s in $fresh_seeds; do echo "$s@${SIM_FAULTS_EVENTS:-60}@$SIM_FAULTS_MODE"; done)
fi
n_ci=$(wc -w <<<"$ci_seeds")

build_tests() {
  ninja -C "$build" -j "$jobs" trading_tests >"$dir/build.log" 2>&1
}

# The environment ctest gives the simulation.
build_tests || { tail -30 "$dir/build.log"; exit 1; }
mapfile -t environment < <(cd "$build" && ctest --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    if test["name"] == "firing_sim":
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                print("\n".join(prop["value"]))')
[ ${#environment[@]} -gt 0 ] || { echo "no firing_sim test in $build" >&2; exit 1; }
[ -n "${SIM_FAULTS_EVENTS:-}" ] && environment+=("KIVO_SIM_EVENTS=$SIM_FAULTS_EVENTS")

# run_seeds BINARY OUT SEED...: each seed alone, unshrunk (SEED@EVENTS with
# its own events, SEED@EVENTS@lost with lost trade pushes too,
# SEED@EVENTS@cancels with the trader's cancels, SEED@EVENTS@stoptears with
# stop files torn, SEED@EVENTS@trailing with his trailing stops and
# take-profits, SEED@EVENTS@twocontracts with a second contract,
# SEED@EVENTS@defaults with the trader's defaults); OUT/SEED.rc
# its exit.
run_seeds() {
  local binary=$1 out=$2
  shift 2
  rm -rf "$out"
  mkdir -p "$out"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'name=$1; shift; events=; lost=
     case $name in *@lost) lost=KIVO_SIM_LOSTPUSHES=1;; *@cancels) lost=KIVO_SIM_OWNCANCELS=1;;
       *@stoptears) lost=KIVO_SIM_STOPTEARS=1;; *@trailing) lost=KIVO_SIM_TRAILING=1;;
       *@twocontracts) lost=KIVO_SIM_TWOCONTRACTS=1;; *@defaults) lost=KIVO_SIM_DEFAULTS=1;; esac
     run=${name%@lost}; run=${run%@cancels}; run=${run%@stoptears}; run=${run%@trailing}; run=${run%@twocontracts}
     run=${run%@defaults}
     case $run in *@*) events=KIVO_SIM_EVENTS=${run#*@};; esac
     env "$@" $events $lost KIVO_SIM_SEED=${run%@*} KIVO_SIM_NO_SHRINK=1 timeout '"$limit"' "'"$binary"'" \
       --gtest_filter=FiringSim.SeedsKeepTheMoneyRules >"'"$out"'/$name.log" 2>&1; echo $? >"'"$out"'/$name.rc"' \
    sh {} "${environment[@]}"
}

# caught OUT SEED...: how many of the seeds failed, and the rules they broke.
caught() {
  local out=$1 n=0 s rc
  shift
  for s in "$@"; do
    rc=$(cat "$out/$s.rc")
    [ "$rc" = 0 ] && continue
    n=$((n + 1))
    if [ "$rc" = 124 ]; then
      echo "  seed $s: ran past ${limit} s" >>"$dir/caught.txt"
    else
      echo "  $(grep -m1 -E "^seed ${s%%@*}: |ERROR: |runtime error" "$out/$s.log" || echo "seed $s: exit $rc")" >>"$dir/caught.txt"
    fi
  done
  echo "$n"
}

table=$dir/table.md
rows=$dir/rows
: >"$dir/caught.txt"
: >"$rows"
started=$(date +%s)

# row NAME BEGAN TAG: the seeds of the test binary built for TAG, run while
# the next fault builds (its own copy of the binary beside the libraries it
# loads), and the table's row.
row() {
  local name=$1 began=$2 tag=$3 ci fresh line
  local binary=$build/bin/trading_tests-$tag
  # shellcheck disable=SC2086
  run_seeds "$binary" "$dir/$tag/ci" $ci_seeds
  # shellcheck disable=SC2086
  run_seeds "$binary" "$dir/$tag/fresh" $fresh_seeds
  rm -f "$binary"
  {
    echo "$name"
    # shellcheck disable=SC2086
    ci=$(caught "$dir/$tag/ci" $ci_seeds)
    # shellcheck disable=SC2086
    fresh=$(caught "$dir/$tag/fresh" $fresh_seeds)
    line="| $name | $ci | $fresh | $(awk -v s=$(($(date +%s) - began)) 'BEGIN { printf "%.1f", s / 60 }') |"
    echo "$line" >>"$rows"
    echo "$line" >&3
  } >>"$dir/caught.txt"
}
exec 3>&1

# One fault's seeds run while the next one builds; one fault's at a time.
running=
start_row() {
  [ -n "$running" ] && wait "$running"
  cp "$build/bin/trading_tests" "$build/bin/trading_tests-$3"
  row "$@" &
  running=$!
}

start_row "none (the tree as committed)" "$(date +%s)" none
for patch in "${patches[@]}"; do
  began=$(date +%s)
  tag=$(basename "$patch" .patch)
  name="$tag: $(head -1 "$patch")"
  git -C "$tree" apply "$patch"
  if build_tests; then
    start_row "$name" "$began" "$tag"
  else
    echo "| $name | does not build | | |" | tee -a "$rows"
    tail -20 "$dir/build.log" >&2
  fi
  git -C "$tree" checkout -q -- .
done
[ -n "$running" ] && wait "$running"
# The tree as committed again, for the next run.
build_tests || true
{
  echo "| fault | CI seeds catching (of $n_ci) | fresh seeds catching (of $count, $first to $((first + count - 1))) | minutes |"
  echo "|---|---|---|---|"
  grep '^| none' "$rows"
  grep -v '^| none' "$rows" | sort
} >"$table"
echo
cat "$table"
echo "$(( ($(date +%s) - started) / 60 )) minutes in all; the rules broken: $dir/caught.txt"
