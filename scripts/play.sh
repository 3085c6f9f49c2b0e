#!/usr/bin/env bash
# Installs what is missing, builds the game (Release) and starts it; extra arguments go to arena.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DARENA_TESTS=OFF -DARENA_BENCH=OFF -DARENA_FUZZ=OFF >/dev/null
cmake --build build --target arena arena-server
exec ./build/app/arena "$@"
