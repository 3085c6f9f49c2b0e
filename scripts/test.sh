#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: unit, multi-member, end-to-end, render and benchmark
# smoke runs under AddressSanitizer and UndefinedBehaviorSanitizer (GCC), and the fuzz smoke runs (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARENA_SANITIZE=ON -DARENA_FUZZ=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DARENA_BENCH=OFF -DARENA_FUZZ_INSTRUMENT=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
(cd build-fuzz && ctest --output-on-failure -L fuzz -j "$jobs")
