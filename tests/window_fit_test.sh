#!/usr/bin/env bash
# The window fits a small screen (1366x768 under Xvfb): it opens whole on the screen at 4:3, as large as fits;
# a --scale too large is made smaller with one line saying so; --integer-scale opens at a whole multiple of
# 320x240. Its class names the desktop entry and it carries the game's icon. Under a window manager (openbox)
# the whole frame, title bar and borders included, lies on the screen.
# Usage: bash tests/window_fit_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, x11-utils (xwininfo, xprop), python3, openbox.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
screen_width=1366
screen_height=768
app_id=io.github.rebote.Rebote

script_name=window_fit_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool x11-utils python3 openbox" Xvfb xdotool xwininfo xprop python3 openbox
start_work

# Sets left, top, width, height of the window from xwininfo.
window_place() {
  xwininfo -id "$window" >"$work/info" || fail "xwininfo cannot read the window"
  left=$(sed -n 's/.*Absolute upper-left X: *//p' "$work/info")
  top=$(sed -n 's/.*Absolute upper-left Y: *//p' "$work/info")
  width=$(sed -n 's/^ *Width: *//p' "$work/info")
  height=$(sed -n 's/^ *Height: *//p' "$work/info")
}

# The game started with the given options, once its window is placed for good: the window is fitted and placed
# before its first frame is shown.
start_placed_game() {
  local name=$1
  REBOTE_TIMING=1 start_game "$@"
  local deadline=$((SECONDS + window_seconds))
  until grep -q '^rebote timing: first_frame' "$work/$name.err"; do
    [ $SECONDS -lt $deadline ] || fail "$name: no first frame within $window_seconds s: $(cat "$work/$name.err")"
    sleep 0.1
  done
}

# The window, opened with the given options, lies whole on the screen at 4:3.
expect_whole_window() {
  local name=$1
  shift
  start_placed_game "$name" "$@"
  window_place
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + width)) -le $screen_width ] &&
    [ $((top + height)) -le $screen_height ] ||
    fail "$name: the window (${width}x$height at $left,$top) reaches past the ${screen_width}x$screen_height screen"
  [ $((width * 3 - height * 4)) -ge -4 ] && [ $((width * 3 - height * 4)) -le 4 ] ||
    fail "$name: the window is ${width}x$height, not 4:3"
  echo "window_fit_test: $name: ${width}x$height at $left,$top on the ${screen_width}x$screen_height screen"
}

end_game() {
  close_window
  expect_end "$1" "closing the window" "$end_seconds"
}

start_xvfb "${screen_width}x$screen_height"

expect_whole_window largest
[ "$height" -ge $((screen_height * 9 / 10)) ] || fail "largest: ${width}x$height is not the largest that fits"
xprop -id "$window" WM_CLASS | grep -q "\"$app_id\", \"$app_id\"" ||
  fail "largest: the window class is not $app_id: $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" ||
  fail "largest: the window has no 32x32 icon: $(xprop -id "$window" _NET_WM_ICON | head -2)"
echo "window_fit_test: class $app_id, with its icon"
end_game largest

expect_whole_window scale5 --scale 5
[ "$width" = 960 ] || fail "scale5: --scale 5 on this screen opened ${width}x$height, not 960x720 (--scale 3)"
grep -q "^rebote: --scale 5 does not fit" "$work/scale5.err" ||
  fail "scale5: no line says the scale was reduced: $(cat "$work/scale5.err")"
[ "$(grep -c 'does not fit' "$work/scale5.err")" = 1 ] || fail "scale5: more than one line about the scale"
echo "window_fit_test: $(grep 'does not fit' "$work/scale5.err")"
end_game scale5

expect_whole_window whole --integer-scale
[ $((width % 320)) = 0 ] && [ $((height % 240)) = 0 ] ||
  fail "whole: --integer-scale opened ${width}x$height, not a whole multiple of 320x240"
end_game whole

# The frame's sizes (left, right, top, bottom) the window manager gave the window, waited for; nothing when none
# came within ten seconds.
frame_extents() {
  local deadline=$((SECONDS + 10)) extents
  for (( ; ; )); do
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$extents" ] || [ $SECONDS -ge $deadline ] && break
    sleep 0.1
  done
  echo "$extents"
}

# The frame a window manager puts around the window: the window's place widened by _NET_FRAME_EXTENTS (left,
# right, top, bottom), as `xwininfo -frame` counts it. A window manager that gave no frame is started again (it
# then takes the window over) and asked again, three times at most.
frame_place() {
  local extents
  for try in 1 2 3; do
    extents=$(frame_extents)
    [ -n "$extents" ] && break
    echo "window_fit_test: framed: no frame at try $try: $(xprop -id "$window" _NET_FRAME_EXTENTS 2>&1);" \
      "openbox started again" >&2
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
    start_window_manager
  done
  [ -n "$extents" ] || fail "framed: the window manager gave no frame: $(xprop -id "$window" _NET_FRAME_EXTENTS)"
  window_place
  IFS=, read -r frame_left frame_right frame_top frame_bottom <<<"$extents"
  left=$((left - frame_left))
  top=$((top - frame_top))
  width=$((width + frame_left + frame_right))
  height=$((height + frame_top + frame_bottom))
}

start_window_manager
start_placed_game framed
frame_place
[ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + width)) -le $screen_width ] &&
  [ $((top + height)) -le $screen_height ] ||
  fail "framed: the frame (${width}x$height at $left,$top) reaches past the ${screen_width}x$screen_height screen"
[ "$frame_top" -gt 0 ] || fail "framed: no title bar to fit"
echo "window_fit_test: framed: the frame is ${width}x$height at $left,$top (title bar $frame_top px)"
end_game framed

# Started in fullscreen, Alt+Enter gives a window whose frame fits the screen as a window opened so does.
frame_fits() {
  xprop -id "$window" _NET_WM_STATE | grep -q FULLSCREEN && return 1
  xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '= *[1-9]\|, *[1-9]' || return 1
  frame_place
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + width)) -le $screen_width ] &&
    [ $((top + height)) -le $screen_height ]
}
start_placed_game windowed --fullscreen
deadline=$((SECONDS + window_seconds))
until xprop -id "$window" _NET_WM_STATE | grep -q FULLSCREEN || [ $SECONDS -ge $deadline ]; do
  sleep 0.1
done
xprop -id "$window" _NET_WM_STATE | grep -q FULLSCREEN || fail "windowed: --fullscreen opened no fullscreen window"
focus_window windowed
xdotool key alt+Return
fitted=no
deadline=$((SECONDS + window_seconds))
until [ $SECONDS -ge $deadline ]; do
  frame_fits && fitted=yes && break
  sleep 0.1
done
frame_place
[ "$fitted" = yes ] ||
  fail "windowed: after Alt+Enter the frame (${width}x$height at $left,$top) reaches past the ${screen_width}x$screen_height screen"
[ "$height" -ge $((screen_height * 8 / 10)) ] || fail "windowed: ${width}x$height is not the largest that fits"
echo "window_fit_test: windowed after fullscreen: the frame is ${width}x$height at $left,$top"
end_game windowed

echo "window_fit_test: all checks passed"
