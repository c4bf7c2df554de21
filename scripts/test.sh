#!/usr/bin/env bash
# The test command: installs what it needs, then builds and runs every test
# twice, once plainly and once with AddressSanitizer + UndefinedBehaviorSanitizer.
# The plain run also runs the Windows build of the command line and of the
# window under Wine (the window on an X server of its own, Xvfb), and
# installs, upgrades and removes the Windows installer with Wine's msiexec.
#
# The sanitizer build compiles while the plain tests run (they mostly wait
# on lines, time-outs and Wine), at a lower priority so that it takes only
# what the tests leave. At the end, and on a failure, it prints how long
# each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
# Tests that mostly wait run beside each other; those that keep a processor
# busy say so (the PROCESSORS property), so the slots count processors.
test_slots=${PELORUS_TEST_SLOTS:-$((jobs * 2))}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# --- Phase times ------------------------------------------------------------
phase_times=$(mktemp)
sanitizer_build_pid=
finish() {
  local status=$?
  if [ -n "$sanitizer_build_pid" ] && kill -0 "$sanitizer_build_pid" 2>/dev/null; then
    kill -- "-$sanitizer_build_pid" 2>/dev/null || kill "$sanitizer_build_pid" 2>/dev/null || true
  fi
  echo "== phases (minutes:seconds)" >&2
  while IFS=$'\t' read -r seconds name; do
    printf '  %3d:%02d  %s\n' $((seconds / 60)) $((seconds % 60)) "$name" >&2
  done <"$phase_times"
  printf '  %3d:%02d  in all\n' $((SECONDS / 60)) $((SECONDS % 60)) >&2
  rm -f "$phase_times"
  exit "$status"
}
trap finish EXIT

# phase NAME COMMAND...: runs the command and notes its time under NAME.
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  printf '%d\t%s\n' $((SECONDS - start)) "$name" >>"$phase_times"
  return "$status"
}

phase "installs" bash scripts/install-deps.sh

# --- Compiler cache -----------------------------------------------------------
# A second run is quick, also from another clone: paths under the checkout
# are hashed relative to it, and the working folder not at all (the test
# builds' debug information may then name another clone). Three builds of
# the whole tree need more room than ccache's default 5 GB once older runs'
# objects are in it. The test programs' precompiled headers are cacheable
# only with the sloppiness below (their files' times are not part of what
# they compile to).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  ccache --zero-stats >/dev/null
fi

# Line tables (-g1) are enough for the tests' stack traces and a debugger's
# backtrace, and compile a quarter faster than full debug information.
configure() {
  local dir=$1; shift
  echo "== configure $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORUS_WERROR=ON "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@" >/dev/null
}

build() {
  echo "== build $1" >&2
  cmake --build "$1" -j "$jobs"
}

run_tests() {
  local dir=$1
  echo "== test $dir" >&2
  local status=0
  # A test that fails is run once more before the run fails: a line at
  # 9600 baud beside a compiling build can miss a deadline that is real
  # elsewhere. The log keeps the first failure (LastTest.log), and the
  # tests that needed a second run are named below.
  ctest --test-dir "$dir" --output-on-failure -j "$test_slots" --timeout 300 --repeat until-pass:2 || status=$?
  grep -h '^[0-9]*/[0-9]* Test: ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^[0-9]*\/[0-9]* Test: //' |
    sort | uniq -d | sed 's/^/run twice: /' >&2 || true
  # ctest names a skipped test but not why: the reasons, from its log.
  grep -h -A1 ': Skipped$' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
    grep -v -e ': Skipped$' -e '^--$' | sed 's/^/skipped: /' >&2 || true
  return "$status"
}

# The programs for Windows first: the plain build's tests run them under Wine.
# (A function run by `phase` is in a test of its status, where `set -e` does
# not act: each step says its own failure.)
build_windows() {
  windows_packages=$(bash scripts/build-windows.sh) || return
  echo "== built" $windows_packages >&2
}
phase "Windows build (command line, window, installer)" build_windows

configure build -DPELORUS_WINDOWS_EXE="$PWD/build-windows/cli/pelorus-wifi.exe" \
  -DPELORUS_WINDOWS_WINDOW_EXE="$PWD/build-windows/win/pelorus-wifi-update.exe" \
  -DPELORUS_WINDOWS_DRIVER_EXE="$PWD/build-windows/tests/windows/driver/pelorus-window-driver.exe" \
  -DPELORUS_WINDOWS_MSI="$PWD/build-windows/pelorus-wifi-windows.msi"
phase "plain build" build build

# The sanitizer build in its own process group (so that a failure ends all
# of it), its output kept in a file and shown if it fails.
sanitizer_build() {
  configure build-asan -DPELORUS_SANITIZE=ON -DPELORUS_BUILD_EXTRAS=OFF
  nice -n 15 cmake --build build-asan -j "$jobs" >build-asan/build.log 2>&1
}
sanitizer_build_start=$SECONDS
set -m
sanitizer_build &
sanitizer_build_pid=$!
set +m
echo "== build build-asan, beside the plain tests (output in build-asan/build.log)" >&2

# A failure here ends the run (and the sanitizer build with it).
phase "plain tests" run_tests build

echo "== waiting for build-asan" >&2
sanitizer_status=0
wait "$sanitizer_build_pid" || sanitizer_status=$?
sanitizer_build_pid=
printf '%d\t%s\n' $((SECONDS - sanitizer_build_start)) "sanitizer build (beside the plain tests)" >>"$phase_times"
if [ "$sanitizer_status" -ne 0 ]; then
  tail -n 60 build-asan/build.log >&2
  echo "build-asan failed (build-asan/build.log)" >&2
  exit 1
fi

phase "sanitizer tests" run_tests build-asan
if command -v ccache >/dev/null; then
  # The first two: calls found in the cache and calls compiled.
  ccache --show-stats 2>/dev/null | sed -n 's/^ *\(Hits\|Misses\): */ccache \L\1: /p' | head -n 2 >&2 || true
fi
