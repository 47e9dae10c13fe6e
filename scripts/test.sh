#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check_layers.sh
scripts/setup.sh
build=${KIVO_BUILD_DIR:-build-test}
# Unity batches and lld keep the build inside CI's time (README.md has the
# figure).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON -DKIVO_WERROR=ON \
      -DKIVO_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1"
cmake --build "$build"
cd "$build"
status=0
QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai ctest --output-on-failure -j "$(nproc)" || status=$?
# ctest's summary names only the binaries that failed; name their failing
# tests too, with the waits that ran out, from the run's own log.
if [ "$status" -ne 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
  echo "Failing tests:"
  grep -aE '^\[  FAILED  \] [^ ]+ \(|waited [0-9.]+ s for|never caught up' Testing/Temporary/LastTest.log | sort -u || true
fi
exit "$status"
