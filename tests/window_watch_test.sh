#!/usr/bin/env bash
# A replay watched in the window: under Xvfb, rebote --watch plays a one-game replay while real X keys change
# its speed, seek on, go back to its start (the replay is played again at once to that tick) and seek past its
# end; the game's trace then is the headless replay's, byte for byte, and the window closes at once.
# Usage: bash tests/window_watch_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")

script_name=window_watch_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

replay="$work/game.replay"
{
  printf '# replay-format 1\n# game-version %s\n# control-keys 75 77 57 59\n' "$("$exe" --version | cut -d' ' -f2)"
  for entry in 1 2 3 4 5 6; do echo "# starting-record $entry 0"; done
  cat "$source_dir/tests/replays/unassisted_game.keys"
} >"$replay"
(cd "$build_dir" && "$exe" --verify "$replay" >/dev/null) || fail "the replay is not valid"

start_xvfb
start_game watch --watch "$replay" --trace "$work/watch.trace"
focus_window watch
sleep 1
xdotool key Up Up Up Right Right
sleep 1
xdotool key space
sleep 0.5
xdotool key space Home
sleep 1
for _ in $(seq 20); do xdotool key Right; done  # 200 seconds on: past the game's end
sleep 2
close_window
expect_end watch "the close button"
grep -q '"screen":"GAME_END"' "$work/watch.trace" || fail "the seeks did not reach the game's end"
ended=$(grep -n '"screen":"MAIN_MENU"' "$work/watch.trace" | sed -n '2s/:.*//p')
[ -n "$ended" ] || fail "the watched game never got back to the menu: $(tail -3 "$work/watch.trace")"
(cd "$build_dir" && "$exe" --headless --script "$replay" --trace "$work/headless.trace") ||
  fail "the headless replay failed"
head -n "$ended" "$work/watch.trace" >"$work/watch_game.trace"
head -n "$ended" "$work/headless.trace" >"$work/headless_game.trace"
cmp "$work/watch_game.trace" "$work/headless_game.trace" || fail "the watched game's trace is not the replay's"
echo "window_watch_test: speeds, a pause, seeks on and back: the watched game's trace is the headless replay's"
