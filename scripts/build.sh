#!/usr/bin/env bash
# Configures and builds the project into ${KOVRA_BUILD_DIR:-build}. Extra arguments go to
# the CMake configure step (for example -DKOVRA_GUI=OFF or -DKOVRA_SANITIZE=address,undefined).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_BUILD_DIR:-$root/build}
jobs=${KOVRA_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KOVRA_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" -j"$jobs"
