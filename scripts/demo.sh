#!/usr/bin/env bash
# The main job end to end, no device needed: builds the simulated device and
# the command line, starts the simulator on a pseudo-terminal with its flash
# full of old data and a realistic erase time, flashes a sample raw image
# through it with `pelorus-wifi flash --verify` (the tool checks both copies on
# the module with the flash verifier), and checks that both copies landed in
# the simulated flash (at 0x001000 and 0x101000) and that nothing outside the
# image's sectors changed.
# Exits non-zero if any step fails. PELORUS_BUILD_DIR overrides build/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PELORUS_BUILD_DIR:-build}
image_size=300000

say() { echo "demo: $*" >&2; }

bash scripts/install-deps.sh

say "building pelorus-sim and pelorus-wifi in $build"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORUS_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target pelorus-sim pelorus-wifi >/dev/null

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The module already holds something everywhere: random old contents.
head -c $((0x400000)) /dev/urandom >"$work/old-flash.bin"
"$build/sim/pelorus-sim" --load-flash "$work/old-flash.bin" --sector-erase-ms 40 --save-flash "$work/flash.bin" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.1
done
port=$(head -n 1 "$work/sim.out")
if [ -z "$port" ]; then
  say "the simulator did not start"; cat "$work/sim.err" >&2; exit 1
fi
say "simulated device on $port"

# Random bytes: every byte value occurs, the framing's C0 and DB included.
head -c "$image_size" /dev/urandom >"$work/sample.bin"

log="$build/demo-flash.log"
say "pelorus-wifi flash --verify --port $port sample.bin --log $log"
if ! "$build/cli/pelorus-wifi" flash --verify --port "$port" "$work/sample.bin" --log "$log"; then
  say "flashing failed; the end of the log:"; tail -n 20 "$log" >&2; exit 1
fi

# Stopping the simulator writes its flash to the file.
kill -TERM "$sim_pid"
wait "$sim_pid"
sim_pid=

sectors_bytes=$(( (image_size + 4095) / 4096 * 4096 ))
for offset in $((0x001000)) $((0x101000)); do
  if ! cmp -s -n "$image_size" -i "$offset:0" "$work/flash.bin" "$work/sample.bin"; then
    say "the copy at $(printf '0x%06X' "$offset") differs from the image"; exit 1
  fi
  # The rest of the image's last sector is erased.
  tail_bytes=$(( sectors_bytes - image_size ))
  if ! head -c "$tail_bytes" /dev/zero | tr '\0' '\377' | cmp -s -n "$tail_bytes" -i "$(( offset + image_size )):0" "$work/flash.bin" -; then
    say "the end of the last sector after the copy at $(printf '0x%06X' "$offset") is not erased"; exit 1
  fi
done
# Everything outside the two copies' sectors kept its old value.
kept() {  # from to
  cmp -s -n "$(( $2 - $1 ))" -i "$1:$1" "$work/flash.bin" "$work/old-flash.bin"
}
if ! kept 0 $((0x001000)) || ! kept $((0x001000 + sectors_bytes)) $((0x101000)) ||
   ! kept $((0x101000 + sectors_bytes)) $((0x400000)); then
  say "the update changed flash outside the image's sectors"; exit 1
fi
say "both copies of the $image_size-byte image landed in the simulated flash at 0x001000 and 0x101000;"
say "the rest of the flash kept its old contents"
