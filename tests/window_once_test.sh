#!/usr/bin/env bash
# The window is made once: under Xvfb, without a window manager and under openbox, in each way of drawing and
# fullscreen, every window the X server makes is logged as it is made; the game's (named Rebote, or carrying its
# pid) is one X window from its first appearance through the first five seconds, never destroyed and made again,
# and no other window of the game is ever put on the screen.
# Usage: bash tests/window_once_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3, openbox.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
watched_ticks=91  # REBOTE_TIMING=1 reports the clock's tick 91, five seconds in

script_name=window_once_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3 openbox" Xvfb xdotool python3 openbox
start_work

# The windows of the log that belong to the game with pid `pid`: named Rebote (alone or with a notice after it)
# or carrying that pid; one id a line, in the order they were made.
game_windows() {
  awk -v pid="$1" '$1 == "create" { order[++n] = $2 }
    ($1 == "name" && ($3 == "Rebote" || $3 == "Rebote -")) || ($1 == "pid" && $3 == pid) { game[$2] = 1 }
    END { for (i = 1; i <= n; ++i) if (order[i] in game) print order[i] }' "$work/windows.log"
}

# The windows of the game's pid that were mapped on the root (a window manager's frames are its own).
mapped_windows() {
  awk -v pid="$1" '$1 == "pid" && $3 == pid { game[$2] = 1 } $1 == "map" { mapped[$2] = 1 }
    END { for (w in mapped) if (w in game) print w }' "$work/windows.log"
}

# Starts the game with `options`, watches it for the first five seconds of its clock (its start-up, the first
# frames, the sound opened and the title's animation all behind it), and checks that its window was made once.
made_once() {
  local name=$1
  shift
  start_window_log
  REBOTE_TIMING=1 start_game "$name" "$@"
  local pid=$game_pid found
  found=$(printf '0x%x' "$window")
  local deadline=$((SECONDS + screen_seconds))
  until grep -q "^rebote timing: tick $watched_ticks " "$work/$name.err"; do
    [ $SECONDS -lt $deadline ] || fail "$name: the game's clock did not reach tick $watched_ticks: $(cat "$work/$name.err")"
    sleep 0.1
  done
  local seen
  seen=$(game_windows "$pid")
  [ "$seen" = "$found" ] ||
    fail "$name: the game's windows were $(echo $seen), not just $found; the log: $(tr '\n' ';' <"$work/windows.log")"
  grep -qx "destroy $found" "$work/windows.log" && fail "$name: the window $found was destroyed while the game ran"
  local mapped
  mapped=$(mapped_windows "$pid")
  [ -z "$mapped" ] || [ "$mapped" = "$found" ] || fail "$name: other windows of the game were shown: $(echo $mapped)"
  close_window
  expect_end "$name" "closing the window"
  kill "$log_pid" 2>/dev/null
  wait "$log_pid" 2>/dev/null
  log_pid=""
  echo "window_once_test: $name: one window, $found, through the first five seconds"
}

start_xvfb
made_once plain
REBOTE_DRAW=renderer made_once renderer
REBOTE_DRAW=surface made_once surface
made_once fullscreen --fullscreen
start_window_manager
made_once framed
REBOTE_DRAW=renderer made_once framed_renderer
made_once framed_fullscreen --fullscreen
echo "window_once_test: all checks passed"
