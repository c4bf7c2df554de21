#!/usr/bin/env bash
# The test command: installs what it needs, then builds and runs every test
# twice, once plainly and once with AddressSanitizer + UndefinedBehaviorSanitizer.
# The plain run also runs the Windows build of the command line and of the
# window under Wine (the window on an X server of its own, Xvfb), and
# installs, upgrades and removes the Windows installer with Wine's msiexec.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A compiler cache makes a second run quick, also from another clone: paths
# under the checkout are hashed relative to it, and the working folder not
# at all (the test builds' debug information may then name another clone).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

run_build() {
  local dir=$1; shift
  echo "== configure $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORUS_WERROR=ON "${launcher[@]}" "$@" >/dev/null
  echo "== build $dir" >&2
  cmake --build "$dir" -j "$jobs"
  echo "== test $dir" >&2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
  # ctest names a skipped test but not why: the reasons, from its log.
  grep -h -A1 ': Skipped$' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
    grep -v -e ': Skipped$' -e '^--$' | sed 's/^/skipped: /' >&2 || true
}

# The programs for Windows first: the plain build's tests run them under Wine.
windows_packages=$(bash scripts/build-windows.sh)
echo "== built" $windows_packages >&2

run_build build -DPELORUS_WINDOWS_EXE="$PWD/build-windows/cli/pelorus-wifi.exe" \
  -DPELORUS_WINDOWS_WINDOW_EXE="$PWD/build-windows/win/pelorus-wifi-update.exe" \
  -DPELORUS_WINDOWS_DRIVER_EXE="$PWD/build-windows/tests/windows/driver/pelorus-window-driver.exe" \
  -DPELORUS_WINDOWS_MSI="$PWD/build-windows/pelorus-wifi-windows.msi"
run_build build-asan -DPELORUS_SANITIZE=ON
