#!/usr/bin/env bash
# The run command's loop: when the terminal ends any way but closed (status
# 0), the quote double and the simulated broker keep running and Enter
# starts the terminal again against them; when it is closed they stop.
# run.sh runs in a copy of the checkout where the set-up, the build and the
# programs are stand-ins: the terminal ends with the statuses a case gives,
# one a run, and notes whether both doubles were alive when it started.
#   run_restart_test.sh <top of the checkout>
set -euo pipefail
source_root=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-run-restart-XXXXXX")
trap 'rm -rf "$work"' EXIT

stand_in() {  # path, body
  mkdir -p "$(dirname "$1")"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

# A double: its process id noted, running until it is stopped, which it
# notes too.
double='echo $$ >"$RUN_TEST_STATE/$(basename "$0").pid"
[ "$(basename "$0")" = quote_double ] && echo "push 127.0.0.1:1"
trap '"'"'kill "$s" 2>/dev/null; echo stopped >"$RUN_TEST_STATE/$(basename "$0").stopped"; exit 0'"'"' TERM
sleep 600 & s=$!
wait "$s"'
# The terminal: the next status of the case, after noting the doubles.
terminal='n=$(($(wc -l <"$RUN_TEST_STATE/runs") + 1))
alive() { kill -0 "$(cat "$RUN_TEST_STATE/$1.pid")" 2>/dev/null && echo alive || echo gone; }
echo "run $n double $(alive quote_double) broker $(alive simbroker_server)" >>"$RUN_TEST_STATE/runs"
status=$(sed -n "${n}p" "$RUN_TEST_STATE/statuses")
case "$status" in
  sig*) kill -"${status#sig}" $$ ;;
  *) exit "$status" ;;
esac'

run_case() {  # name, statuses (one a run), expected runs, expected message or ""
  local name=$1 statuses=$2 runs=$3 message=$4
  local top="$work/$name" state="$work/$name-state"
  mkdir -p "$top/scripts" "$state" "$top/fakebin"
  cp "$source_root/scripts/run.sh" "$top/scripts/"
  stand_in "$top/scripts/setup.sh" 'true'
  stand_in "$top/scripts/install_program.sh" 'mkdir -p "$2"'
  stand_in "$top/fakebin/cmake" 'true'
  stand_in "$top/build-run/bin/quote_double" "$double"
  stand_in "$top/build-run/bin/simbroker_server" "$double"
  stand_in "$top/build-run/terminal/bin/kivon" "$terminal"
  mkdir -p "$top/build-run/cfg/Icon" "$top/build-run/cfg/Bmp"
  : >"$top/build-run/cfg/KvIndexS.dat"
  : >"$state/runs"
  tr ' ' '\n' <<<"$statuses" >"$state/statuses"
  # Enter at every offer of a restart.
  printf '\n\n\n' | PATH="$top/fakebin:$PATH" RUN_TEST_STATE="$state" KIVO_SIM_PORT=1 DISPLAY=:0 \
    bash "$top/scripts/run.sh" >"$state/out" 2>&1 || true
  local failed=0
  if [ "$(wc -l <"$state/runs")" -ne "$runs" ]; then
    echo "$name: the terminal ran $(wc -l <"$state/runs") times, not $runs" >&2
    failed=1
  fi
  if grep -v '^run 1 ' "$state/runs" | grep -q gone; then
    echo "$name: a restart met a stopped double:" >&2
    cat "$state/runs" >&2
    failed=1
  fi
  if [ -n "$message" ] && ! grep -qF "$message" "$state/out"; then
    echo "$name: no \"$message\" in what the script said" >&2
    failed=1
  fi
  if [ -z "$message" ] && grep -q 'keep running' "$state/out"; then
    echo "$name: a restart was offered" >&2
    failed=1
  fi
  # The script's end stops both doubles (each notes its stop).
  if [ ! -e "$state/quote_double.pid" ] || [ ! -e "$state/simbroker_server.pid" ]; then
    echo "$name: the doubles did not start" >&2
    cat "$state/out" >&2
    return 1
  fi
  until [ -e "$state/quote_double.stopped" ] && [ -e "$state/simbroker_server.stopped" ]; do sleep 0.1; done
  if ((failed)); then
    cat "$state/out" >&2
    return 1
  fi
  echo "$name: ok"
}

status=0
# name                 statuses     runs  what the script says (sig9: killed by signal 9)
run_case closed        "0"          1     "" || status=1
run_case x-server-gone "1 0"        2     "ended with status 1; the quote double and the simulated broker keep running" || status=1
run_case killed        "sig9 0"     2     "ended by signal 9; the quote double and the simulated broker keep running" || status=1
exit $status
