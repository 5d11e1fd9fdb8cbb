#!/usr/bin/env bash
# The window's notices are seen on the screen, also in fullscreen where no title bar shows: under Xvfb with a
# window manager (openbox), Alt+M, Alt+S and the game's pause (F1) each show their words in the notices' amber,
# laid over the window only: the pause's for as long as it lasts, the others for a moment. The game never sees
# them: the screenshot Alt+S saves holds none of it, and the keys recorded replay headless to the window's trace.
# Usage: bash tests/window_notice_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, x11-utils, imagemagick, openbox, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
deadline=30               # seconds any one step may take on a busy machine
notice_colour='#FFCC66'   # the notices' text; the game's four colours never blend to it
short_notice_seconds=2    # how long a notice other than the pause's stays

script_name=window_notice_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool x11-utils imagemagick openbox python3" Xvfb xdotool xprop import convert openbox python3
start_work

# The pixels of a picture in the notices' colour.
colour_count() {
  convert "$1" -fill black +opaque "$notice_colour" -fill white -opaque "$notice_colour" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# The screen's pixels in the notices' colour.
notice_pixels() {
  import -window root "$work/screen.png" 2>/dev/null || return 1
  colour_count "$work/screen.png"
}

# wait_for WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds, or fails after the deadline.
wait_for() {
  local what=$1
  shift
  local until=$((SECONDS + deadline))
  while [ "$SECONDS" -le "$until" ]; do
    "$@" && return
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for $what: $(cat "$work/session.err")"
    sleep 0.1
  done
  fail "no $what within $deadline s"
}
notice_shown() { [ "$(notice_pixels)" -gt 0 ]; }
no_notice() { [ "$(notice_pixels)" = 0 ]; }
# The title bar starts with these words.
title_is() { case $(xdotool getwindowname "$window") in "$1"*) return 0 ;; *) return 1 ;; esac }
in_trace() { grep -q "\"screen\":\"$1\"" "$work/window.trace"; }
fullscreen() { xprop -id "$window" _NET_WM_STATE | grep -q FULLSCREEN; }

# say KEYS TITLE: the keys bring a notice whose words (TITLE, the start of them) the title bar shows too; it is
# on the screen.
say() {
  local keys=$1 title=$2
  xdotool key "$keys"
  wait_for "title '$title' after $keys" title_is "Rebote - $title"
  wait_for "notice on the screen after $keys" notice_shown
  echo "window_notice_test: $keys: '$title' shown on the screen ($(notice_pixels) pixels)"
}

start_xvfb 1366x768
start_window_manager
export XDG_PICTURES_DIR="$work/pictures"
mkdir -p "$XDG_PICTURES_DIR"
start_game session --fullscreen --trace "$work/window.trace" --record "$work/session.keys"
wait_for "fullscreen window" fullscreen
focus_window session
wait_for "main menu" in_trace MAIN_MENU
no_notice || fail "a notice before any was asked for"

say alt+m "sin sonido (Alt+M)"
started=$(date +%s)
wait_for "the sound notice gone" no_notice
[ $(($(date +%s) - started)) -ge $((short_notice_seconds - 1)) ] || fail "the sound notice went at once"
say alt+m "con sonido"
wait_for "the sound notice gone" no_notice

say alt+s "captura guardada como"
shot=$(find "$XDG_PICTURES_DIR" -name 'rebote-*.png' | head -1)
[ -n "$shot" ] || fail "no screenshot saved"
[ "$(identify -format '%wx%h' "$shot")" = 320x200 ] || fail "the screenshot is not the game's frame: $shot"
[ "$(colour_count "$shot")" = 0 ] || fail "the screenshot holds the notice: $shot"
wait_for "the screenshot notice gone" no_notice

xdotool keydown 1
wait_for "game" in_trace START_PHASE
xdotool keyup 1
say F1 "en pausa"
sleep $((short_notice_seconds + 1))
notice_shown || fail "the pause's notice went while the game stayed paused"
title_is "Rebote - en pausa" || fail "the title bar no longer says the pause: $(xdotool getwindowname "$window")"
xdotool key F1
wait_for "the pause's end said" title_is "Rebote - jugando"
wait_for "the pause's notice gone" no_notice
xdotool key Escape
expect_end session "Esc in the game" "$deadline"

last_tick=$(sed -n 's/^{"tick":\([0-9]*\).*/\1/p' "$work/window.trace" | tail -1)
(cd "$build_dir" && "$exe" --headless --script "$work/session.keys" --trace "$work/replay.trace" \
  --ticks $((last_tick + 100))) || fail "the headless replay failed"
cmp "$work/window.trace" "$work/replay.trace" || fail "the replay's trace differs from the window's"
echo "window_notice_test: the notices never reached the game: the record replays to the window's trace"
