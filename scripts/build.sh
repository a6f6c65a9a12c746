#!/usr/bin/env bash
# Configures and builds Kelvaro in build/ (or the directory in $BUILD_DIR); the arguments
# go to the configure step. $TARGET builds that target alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs" ${TARGET:+--target "$TARGET"}
