#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (in build-fuzz/), and runs each for SECONDS
# (default 60), one at a time and at low priority. Each starts from its
# saved corpus in tests/fuzz/corpus/<target>/, which is then minimised
# (libFuzzer's -merge=1) and written back. An input that crashes, leaks or
# hangs a target is kept there too as finding-<kind>-<hash>, so the test
# command replays it until the code is mended, and the script fails.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# FUZZ_TIMEOUT (seconds, 10 by default) is the wall time one input may take:
# on a machine busy with other work a process at the lowest priority can be
# kept waiting that long by a unit that needs a fraction of a second.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(loader_response settings_reply packaged_rom sim_device sim_program terminal_screen inflate flash_writer flash_reader)
[ $# -gt 0 ] && targets=("$@") || targets=("${all_targets[@]}")

bash scripts/install-deps.sh

build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DPELORUS_SANITIZE=ON -DPELORUS_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

found=0
for target in "${targets[@]}"; do
  binary=$build/tests/fuzz/fuzz_$target
  saved=tests/fuzz/corpus/$target
  work=$build/fuzz-work/$target
  rm -rf "$work"
  mkdir -p "$saved" "$work/new" "$work/merged" "$work/findings" "$work/kept"
  echo "== fuzz $target for ${seconds}s" >&2
  # New inputs go to work/new; the saved corpus is read only. The target's
  # own output (the diagnostic log, the simulator's fault lines) is closed.
  nice -n 19 "$binary" "$work/new" "$saved" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    >"$work/log" 2>&1 || true
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|^#[0-9]+ *DONE' "$work/log" >&2 || true

  # Earlier findings stay as they are; the rest is minimised.
  find "$saved" -maxdepth 1 -name 'finding-*' -exec mv -t "$work/kept" {} +
  # Edges only (no hit counts), which keeps a corpus to a few hundred inputs.
  nice -n 19 "$binary" -merge=1 -use_counters=0 "$work/merged" "$saved" "$work/new" -close_fd_mask=3 \
    >"$work/merge.log" 2>&1
  find "$saved" -maxdepth 1 -type f -delete
  cp "$work/merged"/* "$saved"/
  find "$work/kept" -type f -exec mv -t "$saved" {} +
  for artifact in "$work/findings"/*; do
    [ -e "$artifact" ] || continue
    name=$(basename "$artifact")
    cp "$artifact" "$saved/finding-$name"
    echo "finding: $saved/finding-$name (see $work/log)" >&2
    found=1
  done
  echo "   corpus: $(find "$saved" -type f | wc -l) files" >&2
done
exit "$found"
