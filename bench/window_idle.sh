#!/usr/bin/env bash
# Window benchmarks under Xvfb: the time from process start to the first frame shown (and to the first frame
# with a picture on it), from REBOTE_TIMING=1's lines; the time from a close request (a window manager's close
# button) to the end of the run, during the title and in the menu, whose target is a second; the CPU time the
# window uses idling in the menu; and the CPU time in play, the jump key held in the first phase, with the
# default (sharp) filter and with nearest.
#
# Run:   bash bench/window_idle.sh [PATH/TO/rebote] [IDLE_SECONDS] [START_RUNS] [PATH/TO/OTHER/rebote]
#        (defaults: build/rebote, 30, 5, none; needs xvfb and xdotool). With a second program (an older build,
#        say) every CPU figure is measured for both in turn, in the same X server, and printed side by side.
#        Both run at --scale 3 (960x720) so that they draw the same number of pixels. Extra environment passes
#        through, e.g. SDL_RENDER_DRIVER=software bash bench/window_idle.sh to measure SDL's software renderer.
# Prints one line per figure; figures, not a pass/fail test.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/rebote}")
idle_seconds=${2:-30}
start_runs=${3:-5}
other_exe=${4:+$(realpath "$4")}
settle_seconds=8  # the title animation is over and the menu stands still by then
game_seconds=3    # the first phase is drawn and the ball bounces by then
window_scale=3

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
  local program=$1
  shift
  (cd "$(dirname "$program")" && REBOTE_TIMING=1 exec "$program" "$@") >/dev/null 2>"$work/game.err" &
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

# Percent of one core the game used over `seconds` from now.
cpu_percent() {
  local seconds=$1
  local ticks_before wall_before ticks_after wall_after
  ticks_before=$(cpu_ticks "$game_pid")
  wall_before=$(date +%s%N)
  sleep "$seconds"
  ticks_after=$(cpu_ticks "$game_pid")
  wall_after=$(date +%s%N)
  awk -v ticks=$((ticks_after - ticks_before)) -v hz="$(getconf CLK_TCK)" -v ns=$((wall_after - wall_before)) \
    'BEGIN { printf "%.2f", 100 * ticks / hz / (ns / 1e9) }'
}

# The game ready in its menu: its window found and focused.
start_in_menu() {
  start_timed_game "$@"
  sleep "$settle_seconds"
  kill -0 "$game_pid" 2>/dev/null || { echo "window_idle: the game ended early: $(cat "$work/game.err")" >&2; exit 1; }
  window=$(xdotool search --name '^Rebote$' | head -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window"
}

idle_figure() {
  start_in_menu "$1" --scale "$window_scale"
  cpu_percent "$idle_seconds"
  stop_game
}

# In play with the jump key held: the ball lands and jumps again and again, the holes and objects move.
play_figure() {
  local program=$1
  shift
  start_in_menu "$program" --scale "$window_scale" "$@"
  xdotool key 1
  sleep "$game_seconds"
  xdotool keydown space
  cpu_percent "$idle_seconds"
  xdotool keyup space
  stop_game
}

# One line for a figure of this program, and of the other one when there is one.
say() {
  local what=$1
  shift
  local line
  line="window: $what: $("$@" "$exe") % of one core"
  [ -n "$other_exe" ] && line+=" (other: $("$@" "$other_exe") %)"
  echo "$line"
}

# Start to first frame, several runs.
: >"$work/first_frame"
: >"$work/first_picture"
for _ in $(seq "$start_runs"); do
  launched_ns=$(date +%s%N)
  start_timed_game "$exe"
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

# Milliseconds from the close request to the end of the run, the game closed `after_ticks` clock ticks in.
close_ms() {
  local program=$1 after_ticks=$2
  start_timed_game "$program"
  for _ in $(seq 600); do
    grep -q "^rebote timing: tick $after_ticks " "$work/game.err" 2>/dev/null && break
    sleep 0.05
  done
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Rebote$' | head -1)
  local asked_ns ended_ns
  asked_ns=$(date +%s%N)
  close_window
  while kill -0 "$game_pid" 2>/dev/null; do sleep 0.005; done
  ended_ns=$(date +%s%N)
  wait "$game_pid" 2>/dev/null
  game_pid=""
  awk -v ns=$((ended_ns - asked_ns)) 'BEGIN { printf "%.1f\n", ns / 1e6 }'
}

# The median and the longest of several closes.
close_figure() {
  local program=$1 after_ticks=$2 runs
  runs=$(for _ in $(seq "$start_runs"); do close_ms "$program" "$after_ticks"; done)
  echo "median $(median <<<"$runs") ms, longest $(sort -n <<<"$runs" | tail -1) ms"
}

close_line() {
  local what=$1 after_ticks=$2
  local line="window: closing the window $what to the end of the run (target 1000 ms): $(close_figure "$exe" "$after_ticks")"
  [ -n "$other_exe" ] && line+=" (other: $(close_figure "$other_exe" "$after_ticks"))"
  echo "$line"
}
close_line "during the title" 0
close_line "in the menu" 182

nearest_play_figure() { play_figure "$1" --filter nearest; }
say "idle in the menu for $idle_seconds s" idle_figure
say "in play, jump held, sharp filter, for $idle_seconds s" play_figure
say "in play, jump held, nearest filter, for $idle_seconds s" nearest_play_figure
