#!/usr/bin/env bash
# Configures and builds into ./build (or $KVL_BUILD_DIR). $KVL_CMAKE_ARGS, if
# set, adds configure options (CI: -DKVL_WERROR=ON). Arguments name the targets
# to build (./run: the window and the simulated tester); without them, all.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KVL_BUILD_DIR:-$top/build}"
# shellcheck disable=SC2086 # the options are words
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KVL_CMAKE_ARGS:-} >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
