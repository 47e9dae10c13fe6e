#!/usr/bin/env bash
# Builds every test binary whose code crosses threads with ThreadSanitizer
# and runs them headless. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
build=${KIVO_TSAN_BUILD_DIR:-build-tsan}
jobs=${KIVO_JOBS:-$(nproc)}
# The browser control's tests are left out: Qt WebEngine runs its own
# processes and threads that are not built with ThreadSanitizer.
tests=(platform core market plugin standins classlib formula views charts trading shell)
targets=()
for t in "${tests[@]}"; do targets+=("${t}_tests"); done
# Sources compile in batches, as in the test command, to shorten the build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_TSAN=ON -DKIVO_BENCH=OFF \
      -DKIVO_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1"
cmake --build "$build" --target "${targets[@]}" -j "$jobs"
cd "$build"
export TSAN_OPTIONS="second_deadlock_stack=1:halt_on_error=0:exitcode=66:suppressions=$root/tests/tsan.supp"
# Each binary is split into shards (KIVO_TSAN_SHARDS, see cmake/Kivo.cmake).
regex="^($(IFS='|'; echo "${tests[*]}"))_tests_shard[0-9]+\$"
QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai ctest --output-on-failure -j "$jobs" -R "$regex"
