#!/usr/bin/env bash
# Builds the Debian package of the client, dist/kovra-erp_VERSION_ARCH.deb, with CPack:
# the packages of scripts/packages.txt first (only the missing ones), then the programs
# and the package's files in ${KOVRA_BUILD_DIR:-build} (configured as scripts/build.sh
# does when it is not yet; an existing build is reused and only what the package holds is
# brought up to date), then the package into ${KOVRA_DIST_DIR:-dist}, replacing an older
# kovra-erp package there. Extra arguments go to the CMake configure step of a new build.
# Install it with: sudo apt-get install ./dist/kovra-erp_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KOVRA_BUILD_DIR:-$root/build}
dist=${KOVRA_DIST_DIR:-$root/dist}
jobs=${KOVRA_JOBS:-$(nproc)}

"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${KOVRA_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
if ! grep -q '^KOVRA_GUI:BOOL=ON$' "$build/CMakeCache.txt"; then
  echo "package.sh: $build is built without the windowed client (-DKOVRA_GUI=OFF); use another KOVRA_BUILD_DIR" >&2
  exit 1
fi
cmake --build "$build" -j"$jobs" --target KovraERP kovra-report kovra-service lang_files package_files

# CPack stages the files and runs dpkg-shlibdeps in the build folder; only the package
# itself goes to the dist folder.
staging="$build/cpack"
rm -rf "$staging"
(cd "$build" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$staging" >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
debs=("$staging"/kovra-erp_*.deb)
[ -f "${debs[0]}" ] || { echo "package.sh: cpack made no package (see $build/cpack.log)" >&2; exit 1; }
mkdir -p "$dist"
rm -f "$dist"/kovra-erp_*.deb
mv "${debs[0]}" "$dist/"
deb="$dist/$(basename "${debs[0]}")"
dpkg-deb --field "$deb" Package Version Architecture Installed-Size Depends
echo "package.sh: $deb"
