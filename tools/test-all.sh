#!/bin/bash
# Installs what is needed, builds every configuration and runs every test:
#   1. the normal build with all tests,
#   2. an address and undefined-behaviour sanitizer build with all tests,
#   3. a thread sanitizer build with the threaded tests,
#   4. a clang libFuzzer build running each fuzzer for a bounded time,
#   5. the 64-bit Windows DLL with its tests, run under Wine (renders
#      compared with the normal build's).
# Every build treats compiler warnings as errors (VSTKLM_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
OUT=${VSTKLM_TEST_BUILD:-$ROOT/build-test}

sh tools/install-deps.sh

# Each step's heading shows the seconds since the start.
step() { echo; echo "=== $* (at ${SECONDS} s) ==="; }

step "normal build"
cmake -S . -B "$OUT/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$OUT/release" -j "$JOBS"
step "tests"
(cd "$OUT/release" && ctest --output-on-failure -j "$JOBS" -LE 'fuzz')

step "address and undefined-behaviour sanitizer build"
cmake -S . -B "$OUT/asan" -DCMAKE_BUILD_TYPE=Debug -DVSTKLM_SANITIZE=ON -DVSTKLM_BENCH=OFF >/dev/null
cmake --build "$OUT/asan" -j "$JOBS"
step "tests under the sanitizers"
(cd "$OUT/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS" -LE 'fuzz|nosan')

step "thread sanitizer build"
cmake -S . -B "$OUT/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSTKLM_TSAN=ON -DVSTKLM_BENCH=OFF >/dev/null
cmake --build "$OUT/tsan" -j "$JOBS"
step "threaded tests under the thread sanitizer"
(cd "$OUT/tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$JOBS" -L tsan)

step "fuzz build (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B "$OUT/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVSTKLM_FUZZ=ON \
  -DVSTKLM_BENCH=OFF >/dev/null
cmake --build "$OUT/fuzz" -j "$JOBS"
step "fuzzers"
(cd "$OUT/fuzz" && ctest --output-on-failure -j "$JOBS" -L fuzz)

step "64-bit Windows DLL and its tests (mingw-w64)"
cmake -S . -B "$OUT/windows" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVSTKLM_LINUX_BUILD="$OUT/release" >/dev/null
cmake --build "$OUT/windows" -j "$JOBS"
step "tests of the Windows build under Wine"
bash tests/windows/run-under-wine.sh "$OUT/windows" "$JOBS"

echo
echo "All builds and tests passed in ${SECONDS} s."
