#!/usr/bin/env bash
# Builds the Debian package for technicians, pelorus-wifi_VERSION_ARCH.deb,
# in build-package/ (PELORUS_PACKAGE_DIR overrides it): a release build
# without the tests, packed by CPack. Shows the package's control data and
# contents and runs lintian on it; exits non-zero if lintian reports an error.
# The simulator is not in the package.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELORUS_PACKAGE_DIR:-build-package}
say() { echo "package: $*" >&2; }

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
say "configuring a release build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELORUS_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
say "building and packing"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$build"/pelorus-wifi_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pelorus-wifi_*.deb)

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
say "lintian $deb"
lintian --fail-on error --no-tag-display-limit "$deb"
say "built $deb"
