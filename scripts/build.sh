#!/usr/bin/env bash
# Configures and builds into build/ (or $TVX_BUILD_DIR): the targets given, else everything.
# $TVX_CMAKE_ARGS adds configure options (e.g. -DTVX_SANITIZE=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TVX_BUILD_DIR:-build}
JOBS=${TVX_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TVX_CMAKE_ARGS:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]+"${targets[@]}"}"
