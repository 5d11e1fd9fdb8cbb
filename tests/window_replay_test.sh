#!/usr/bin/env bash
# A window session replays headless to the very same trace: under Xvfb real X key presses start a game, jump,
# move and quit while the window records them (--record) and writes its trace (--trace); the headless host then
# plays the record and must write the trace byte for byte.
# Usage: bash tests/window_replay_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")

script_name=window_replay_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

start_xvfb
start_game session --record "$work/session.keys" --trace "$work/window.trace"
focus_window session
press_until session 1 "$work/window.trace" START_PHASE
sleep 3
for hold in 0.2 0.4 0.1; do
  xdotool keydown space
  sleep "$hold"
  xdotool keyup space
  sleep 0.6
done
xdotool keydown Right
sleep 0.8
xdotool keydown space
sleep 0.3
xdotool keyup space keyup Right
sleep 0.5
xdotool key Left Left Left
sleep 1
press_and_expect_end session Escape

grep -q " down space$" "$work/session.keys" || fail "no jump was recorded: $(cat "$work/session.keys")"
grep -q '"screen":"START_PHASE"' "$work/window.trace" || fail "the session never played: $(cat "$work/window.trace")"
last_tick=$(sed -n 's/^{"tick":\([0-9]*\).*/\1/p' "$work/window.trace" | tail -1)
(cd "$build_dir" && "$exe" --headless --script "$work/session.keys" --trace "$work/replay.trace" \
  --ticks $((last_tick + 100))) || fail "the headless replay failed"
cmp "$work/window.trace" "$work/replay.trace" || fail "the replay's trace differs from the window's"
echo "window_replay_test: $(grep -vc '^#' "$work/session.keys") key events, $(grep -c '"frame"' "$work/window.trace")" \
  "game frames: the replay's trace is byte for byte the window's"
