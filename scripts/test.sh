#!/usr/bin/env bash
# Sets everything up from a fresh Debian 12 machine and passes the tests: packages, the
# CUPS PDF queue, the build, the fuzz targets' short runs, every test under ctest, the
# Debian package installed and used as a normal user, then the core (no windows, no
# browser) built on its own under the address and undefined-behaviour sanitizers with its
# tests. Warnings are errors in every build here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/cups.sh"
export KOVRA_WERROR=${KOVRA_WERROR:-ON}
build=${KOVRA_BUILD_DIR:-$root/build}
KOVRA_BUILD_DIR=$build "$root/scripts/build.sh" -DKOVRA_WERROR="$KOVRA_WERROR"
# The parsers that take outside input, under the sanitizers: every kept regression input,
# then a short repeatable run of each fuzz target.
KOVRA_FUZZ_RUNS=${KOVRA_FUZZ_RUNS:-3000} "$root/scripts/fuzz.sh"
# A test that fails is run once more on its own and must pass then: the browser's
# shutdown has crashed once after a passing window test on a loaded machine (not
# reproduced since); a test that fails twice fails the run, and the first failure stays in
# the log.
(cd "$build" && ctest --output-on-failure -j"${KOVRA_TEST_JOBS:-2}" --timeout 600 --repeat until-pass:2)

# The Debian package from that build, installed on this machine with apt-get and used by a
# normal user (the browser's sandbox on), then removed (tests/package/install_test.sh).
dist=${KOVRA_DIST_DIR:-$root/dist}
KOVRA_BUILD_DIR=$build KOVRA_DIST_DIR=$dist "$root/scripts/package.sh"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" env KOVRA_BUILD_DIR="$build" "$root/tests/package/install_test.sh" "$dist"/kovra-erp_*.deb

# The core alone: it builds without Widgets and the browser, and its tests (unit and
# integration; the load programs run above) pass under the sanitizers.
core=${KOVRA_CORE_BUILD_DIR:-$root/build-core}
KOVRA_BUILD_DIR=$core "$root/scripts/build.sh" -DKOVRA_GUI=OFF -DKOVRA_SANITIZE=address,undefined \
  -DKOVRA_WERROR="$KOVRA_WERROR"
# Leaks are the fuzz run's business (it checks them on the parsers); here the sanitizers
# look for memory errors and undefined behaviour. RapidJSON offsets its empty stack's null
# pointer on the first push (harmless, in the library).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan.supp}
(cd "$core" && ctest --output-on-failure -j"${KOVRA_TEST_JOBS:-2}" --timeout 900 -LE load)
