#!/usr/bin/env bash
# Window benchmarks under Xvfb: the CPU time the window uses idling in the menu, and the time from process
# start to the first frame shown (and to the first frame with a picture on it), from REBOTE_TIMING=1's lines.
#
# Run:   bash bench/window_idle.sh [PATH/TO/rebote] [IDLE_SECONDS] [START_RUNS]
#        (defaults: build/rebote, 30, 5; needs xvfb and xdotool). Extra environment passes through, e.g.
#        SDL_RENDER_DRIVER=software bash bench/window_idle.sh to measure SDL's software renderer.
# Prints one line per figure; a figure, not a pass/fail test.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/rebote}")
idle_seconds=${2:-30}
start_runs=${3:-5}
build_dir=$(dirname "$exe")
settle_seconds=8  # the title animation is over and the menu stands still by then

script_name=window_idle
# shellcheck source=tests/window_x11.sh
source "$root/tests/window_x11.sh"
need_tools "xvfb xdotool" Xvfb xdotool
start_work
start_xvfb

# CPU time (user + system, all threads) of a process so far, in clock ticks.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# The game with its timing lines on; sets game_pid.
start_timed_game() {
  (cd "$build_dir" && REBOTE_TIMING=1 exec "$exe") >/dev/null 2>"$work/game.err" &
  game_pid=$!
}

stop_game() {
  kill "$game_pid" 2>/dev/null
  wait "$game_pid" 2>/dev/null
  game_pid=""
}

# Milliseconds from `launched_ns` to the moment the host reported for `what`, or nothing yet.
reported_ms() {
  local what=$1 launched_ns=$2
  sed -n "s/^rebote timing: $what .*unix_ns=\([0-9]*\).*/\1/p" "$work/game.err" | head -1 |
    awk -v t0="$launched_ns" 'NF { printf "%.1f", ($1 - t0) / 1e6 }'
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "n/a"; else print v[int((NR + 1) / 2)] }'
}

# Start to first frame, several runs.
: >"$work/first_frame"
: >"$work/first_picture"
for _ in $(seq "$start_runs"); do
  launched_ns=$(date +%s%N)
  start_timed_game
  for _ in $(seq 100); do
    grep -q "first_picture" "$work/game.err" 2>/dev/null && break
    sleep 0.05
  done
  reported_ms first_frame "$launched_ns" >>"$work/first_frame"; echo >>"$work/first_frame"
  reported_ms first_picture "$launched_ns" >>"$work/first_picture"; echo >>"$work/first_picture"
  stop_game
done
echo "window: process start to first frame shown: median $(grep . "$work/first_frame" | median) ms" \
  "(runs: $(grep . "$work/first_frame" | tr '\n' ' '))"
echo "window: process start to first picture shown: median $(grep . "$work/first_picture" | median) ms" \
  "(runs: $(grep . "$work/first_picture" | tr '\n' ' '))"

# Idle in the menu.
start_timed_game
sleep "$settle_seconds"
kill -0 "$game_pid" 2>/dev/null || { echo "window_idle: the game ended early: $(cat "$work/game.err")" >&2; exit 1; }
ticks_before=$(cpu_ticks "$game_pid")
wall_before=$(date +%s%N)
sleep "$idle_seconds"
ticks_after=$(cpu_ticks "$game_pid")
wall_after=$(date +%s%N)
stop_game
awk -v ticks=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" -v ns=$((wall_after - wall_before)) \
  'BEGIN { cpu = ticks / hz; wall = ns / 1e9;
           printf "window: idle in the menu for %.1f s: CPU %.2f s = %.2f %% of one core\n", wall, cpu, 100 * cpu / wall }'
