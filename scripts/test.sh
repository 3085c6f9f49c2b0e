#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: unit, multi-member, end-to-end, render and benchmark
# smoke runs under AddressSanitizer and UndefinedBehaviorSanitizer (GCC); builds everything once more in Release
# (what players and benchmarks run, and where -O3 inlining shows missing libraries and new warnings); and runs the
# fuzz smoke runs (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARENA_SANITIZE=ON -DARENA_FUZZ=OFF >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600)

# Built, not run again: the sanitizer run above has tested the same code. Warnings fail this build.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DARENA_FUZZ=OFF -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build build-release -j "$jobs"
# Only without a sanitizer does the allocation counter see malloc as well as new: the tests that a steady frame
# allocates nothing run here once more.
(cd build-release && ctest --output-on-failure -j "$jobs" --timeout 600 -R 'Allocat|allocat')

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DARENA_BENCH=OFF -DARENA_FUZZ_INSTRUMENT=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_all
(cd build-fuzz && ctest --output-on-failure -L fuzz -j "$jobs")
