#!/usr/bin/env bash
# Configures and builds Kelvaro in build/ (or the directory in $BUILD_DIR); the arguments
# go to the configure step. $TARGET builds that target alone. A new build directory gets
# Ninja (or the generator in $CMAKE_GENERATOR); one that exists keeps the generator it
# was made with, such as that of a plain `cmake -S . -B build`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G "${CMAKE_GENERATOR:-Ninja}")
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs" ${TARGET:+--target "$TARGET"}
