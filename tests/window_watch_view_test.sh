#!/usr/bin/env bash
# What the window says while it watches a replay: under Xvfb, rebote --watch of a kept replay says where it stands
# (position and length) and whose game it is (the name and score its keys give, the day its file's name gives),
# a seek's new position at once, and at the replay's end a state of its own: the last picture held with "end of
# the replay", Home plays it again, Esc ends the run.
# Usage: bash tests/window_watch_view_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
deadline=30  # seconds any one step may take on a busy machine

script_name=window_watch_view_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

replay="$work/20261231-101500-1175.replay"  # named as the window keeps its games
{
  printf '# replay-format 1\n# game-version %s\n# control-keys 75 77 57 59\n' "$("$exe" --version | cut -d' ' -f2)"
  for entry in 1 2 3 4 5 6; do echo "# starting-record $entry 0"; done
  cat "$source_dir/tests/replays/unassisted_game.keys"
} >"$replay"
verdict=$(cd "$build_dir" && "$exe" --verify "$replay") || fail "the replay is not valid: $verdict"
score=$(sed -n 's/.*"score":\([0-9]*\).*/\1/p' <<<"$verdict")
name=$(sed -n 's/.*"name":"\([^"]*\)".*/\1/p' <<<"$verdict")

title() { xdotool getwindowname "$window"; }
# wait_for WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds, or fails after the deadline.
wait_for() {
  local what=$1
  shift
  local until=$((SECONDS + deadline))
  while [ "$SECONDS" -le "$until" ]; do
    "$@" && return
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for $what: $(cat "$work/watch.err")"
    sleep 0.1
  done
  fail "no $what within $deadline s; the title bar says '$(title)'"
}
title_has() { case $(title) in *"$1"*) return 0 ;; *) return 1 ;; esac }
# The seconds of the position the title bar gives ("m:ss / m:ss").
position() { title | sed -n 's/.* \([0-9]*\):\([0-9][0-9]\) \/ .*/\1 \2/p' | awk '{ print $1 * 60 + $2 }'; }
position_past() { [ "$(position)" -ge "$1" ] 2>/dev/null; }

start_xvfb
GAME_LOCALE=en_US.UTF-8 start_game watch --watch "$replay" --trace "$work/watch.trace"
focus_window watch
wait_for "position in the title bar" title_has " / "
for part in "watching at 1x" "$score points" "2026-12-31" ${name:+"$name"}; do
  title_has "$part" || fail "the title bar does not say '$part': $(title)"
done
echo "window_watch_view_test: $(title)"
start=$(position)
xdotool key Right
wait_for "the seek said" position_past $((start + 10))
echo "window_watch_view_test: a seek: $(title)"

for _ in $(seq 30); do xdotool key Right; done  # past the end
wait_for "the end of the replay said" title_has "end of the replay"
held=$(wc -l <"$work/watch.trace")
sleep 1
[ "$(wc -l <"$work/watch.trace")" = "$held" ] || fail "at its end the replay went on"
title_has "$score points" || fail "the end does not say whose game: $(title)"
echo "window_watch_view_test: the end: $(title)"

xdotool key Home
wait_for "the replay again" title_has "watching at 1x"
title_has "end of the replay" && fail "Home did not leave the end: $(title)"
wait_for "the replay playing from its start" title_has "0:0"
for _ in $(seq 30); do xdotool key Right; done
wait_for "the end again" title_has "end of the replay"
xdotool key Escape
expect_end watch "Esc at the end of the replay" "$deadline"
echo "window_watch_view_test: Home plays the replay again, Esc at its end ends the run"
