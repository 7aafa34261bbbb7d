#!/usr/bin/env bash
# Sets everything up from a fresh Debian 12 machine and passes the tests:
# packages, the CUPS PDF queue, the build, the fuzz targets' short runs, then every test
# under ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/cups.sh"
export KOVRA_BUILD_DIR=${KOVRA_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
# The parsers that take outside input, under the sanitizers: every kept regression input,
# then a short repeatable run of each fuzz target.
KOVRA_FUZZ_RUNS=${KOVRA_FUZZ_RUNS:-3000} "$root/scripts/fuzz.sh"
cd "$KOVRA_BUILD_DIR"
ctest --output-on-failure -j"${KOVRA_TEST_JOBS:-2}" --timeout 600
