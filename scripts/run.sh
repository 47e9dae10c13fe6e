#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the terminal and runs it.
#
#   scripts/run.sh            against the quote-service double on 127.0.0.1
#                             (log in with Enter or the button "联    机"; demo/demo is filled in),
#                             with the simulated broker on 127.0.0.1:17001 as the trading
#                             server (F12, account 880001, password 111111)
#   scripts/run.sh --offline  on the same data set without a server ("脱机浏览")
#
# The terminal's folders are laid out below build-run/terminal: the program
# folder "bin" (the current folder of the program, with its SERVER.INI),
# "cfg", "data" and the user folder "user". Without a display the terminal
# is shown through Qt's VNC platform on port 5900. KIVO_SIM_PORT moves the
# simulated broker off 17001 (each run writes its port into Consign.ini).
# Lines appended to build-run/simbroker-commands.txt run as the simulated
# broker's script statements while it runs, and the broker appends every
# request it receives to build-run/simbroker-requests.txt (see README).
#
# When the terminal ends any other way than closed (it crashed, was killed
# with kill -9, or ended with an error status, as when its X server went
# away), the quote double and the simulated broker keep running with their
# state, and Enter starts the terminal again against them; when it is
# closed (status 0), or on Ctrl-C, both doubles stop. While the terminal runs,
# build-run/kivon.pid holds its process id (this checkout's terminal only).
set -euo pipefail
cd "$(dirname "$0")/.."
offline=0
case "${1:-}" in
  --offline) offline=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--offline]" >&2; exit 2 ;;
esac

scripts/setup.sh
build=${KIVO_RUN_BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BENCH=OFF >/dev/null
cmake --build "$build" --target kivon gdipwrap quote_double system_library chart_pictures \
  Tradebridge KSInterB2C ksPortalAPI kvlogger tradekernel simbroker_server

root="$build/terminal"
scripts/install_program.sh "$build" "$root/bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=vnc:port=5900
  echo "No display: the terminal is shown over VNC on 127.0.0.1:5900."
fi

# Qt keeps the program's runtime files where XDG_RUNTIME_DIR says, and warns
# on the console when it is not set (a root shell, say): a folder of this
# user's own then.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/kivo-runtime-$(id -u)"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi

# The system formula library and the drawing statements' icons and pictures
# the build makes, beside the data set's settings.
install_formulas() {
  mkdir -p "$root/cfg" && cp -f "$build/cfg/KvIndexS.dat" "$root/cfg/"
  cp -rf "$build/cfg/Icon" "$build/cfg/Bmp" "$root/cfg/"
}

if [ "$offline" = 1 ]; then
  "$build/bin/quote_double" --offline-terminal "$root"
  install_formulas
  exec "$root/bin/kivon"
fi

log=$(mktemp)
# The simulated broker runs the lines of its command file: first the prices
# the quote double starts at, then whatever a person appends. Both files
# start empty with the doubles.
commands="$build/simbroker-commands.txt"
requests="$build/simbroker-requests.txt"
: >"$commands"
: >"$requests"
"$build/bin/quote_double" --terminal "$root" --broker-prices "$commands" >"$log" 2>&1 &
double=$!
simport=${KIVO_SIM_PORT:-17001}
"$build/bin/simbroker_server" --port "$simport" --commands "$commands" --requests "$requests" >/dev/null 2>&1 &
broker=$!
pidfile="$build/kivon.pid"
trap 'kill "$double" "$broker" 2>/dev/null || true; rm -f "$log" "$pidfile"' EXIT
for _ in $(seq 1 100); do
  grep -q '^push ' "$log" && break
  kill -0 "$double" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
cat "$log"
install_formulas
# The simulated broker is the trading server, at this run's port.
consign="$root/cfg/Consign.ini"
if ! grep -qi '^\[jsd\]' "$consign" 2>/dev/null; then
  printf '[jsd]\r\ns1=模拟交易\r\ns1a=127.0.0.1\r\ns1p=%s\r\ns1t=1\r\n' "$simport" | iconv -f UTF-8 -t GBK >>"$consign"
else
  awk -v port="$simport" 'BEGIN { IGNORECASE = 1 }
    /^\[/ { section = tolower($0) ~ /^\[jsd\]/ }
    section && /^s1p=/ { sub(/^s1p=[0-9]*/, "s1p=" port) }
    { print }' "$consign" >"$consign.new" && mv "$consign.new" "$consign"
fi
while :; do
  status=0
  # The terminal takes the process of a subshell that wrote its id first.
  # Its error output is the console's; bash's own word on a terminal killed
  # by a signal ("Killed ( echo ... )") is not shown: the line below says it.
  { (exec 2>&3 3>&-; echo "$BASHPID" >"$pidfile" && exec "$root/bin/kivon") || status=$?; } 3>&2 2>/dev/null
  rm -f "$pidfile"
  ((status != 0)) || break
  if ((status > 128)); then
    echo "The terminal ended by signal $((status - 128)); the quote double and the simulated broker keep running." >&2
  else
    echo "The terminal ended with status $status; the quote double and the simulated broker keep running." >&2
  fi
  read -r -p "Enter starts the terminal again; Ctrl-C or Ctrl-D stops both doubles. " || break
done
