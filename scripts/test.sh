#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and headless UI tests,
# end-to-end tests on Xvfb with openbox, the same tests under ASan + UBSan, the engine under
# TSan, a short run of each fuzz target, and a packager's Release build of the program.
# Warnings are errors in the test trees only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=2

echo "== build and test (RelWithDebInfo)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORANDEL_WERROR=ON >/dev/null
cmake --build build -j$jobs
ctest --test-dir build --output-on-failure -j$jobs

echo "== ASan + UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_SANITIZE=ON -DVORANDEL_BENCH=OFF -DVORANDEL_WERROR=ON >/dev/null
cmake --build build-asan -j$jobs
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j$jobs -LE 'e2e|nosan'

echo "== TSan (engine)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_TSAN=ON -DVORANDEL_BENCH=OFF -DVORANDEL_WERROR=ON >/dev/null
cmake --build build-tsan -j$jobs --target vorandel_tsan_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -L tsan

echo "== fuzz (short runs)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVORANDEL_FUZZ=ON \
  -DVORANDEL_BENCH=OFF -DVORANDEL_WERROR=ON >/dev/null
cmake --build build-fuzz -j$jobs --target vorandel_fuzzers
ctest --test-dir build-fuzz --output-on-failure -L fuzz

echo "== Release build of the program, as a packager builds it (warnings stay warnings)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVORANDEL_TESTS=OFF -DVORANDEL_BENCH=OFF >/dev/null
cmake --build build-release -j$jobs
