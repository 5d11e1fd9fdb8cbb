#!/usr/bin/env bash
# The game in a real window under Xvfb: at --scale 3 it opens at 960x720 (4:3), shows the menu as the headless
# run draws it (also letterboxed after a resize) and, paused in play, as a replay of its keys draws it; it ends
# with status 0 on real X key presses of Esc and of 5, and when its window is closed.
# Usage: bash tests/window_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, imagemagick, python3. REBOTE_MENU_TICK: a clock tick at which the menu stands complete.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
menu_tick=${REBOTE_MENU_TICK:-100}
menu_seconds=$((menu_tick * 65536 / 1193182 + 1))  # the clock runs at 1193182/65536 ticks a second
window_width=960
window_height=720
wide_width=1200

script_name=window_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool import compare convert python3
convert -version 2>/dev/null | grep -q ImageMagick || fail "'convert' is not ImageMagick's: apt-get install imagemagick"
start_work

# Sets X, Y, WIDTH, HEIGHT of the window's client area.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
}

# The window's picture area as 320x200, one sample from the middle of each screen pixel.
window_picture() {
  local x=$1 y=$2 out=$3
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${window_width}x${window_height}+$x+$y" +repage -sample '320x200!' "$out"
}

same_picture() {
  [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = "0" ]
}

# Waits until the window shows the menu exactly as the headless run does.
wait_for_menu() {
  local name=$1 offset=${2:-0}
  local deadline=$((SECONDS + menu_seconds + screen_seconds))
  while [ $SECONDS -lt $deadline ]; do
    geometry
    window_picture $((X + offset)) "$Y" "$work/$name.png"
    same_picture "$work/$name.png" "$work/menu.png" && return 0
    sleep 0.5
  done
  fail "$name: the window does not show the menu (compare $work/$name.png with $work/menu.png)"
}

start_xvfb
(cd "$build_dir" && "$exe" --headless --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the headless run for the reference picture failed"

start_game esc --scale 3
geometry
[ "$WIDTH" = "$window_width" ] && [ "$HEIGHT" = "$window_height" ] ||
  fail "the window is ${WIDTH}x$HEIGHT, not ${window_width}x$window_height"
echo "window_test: the window is ${WIDTH}x$HEIGHT (4:3)"
wait_for_menu esc_menu
echo "window_test: the menu is on the screen"

# Wider than 4:3: the picture keeps its size in the middle, black bars to its left and right.
xdotool windowsize "$window" "$wide_width" "$window_height"
bar=$(((wide_width - window_width) / 2))
wait_for_menu wide_menu "$bar"
geometry
convert "$work/screen.png" -crop "${bar}x${window_height}+$X+$Y" +repage -format '%[max]' info: >"$work/bar" ||
  fail "cannot read the bar left of the picture"
[ "$(cat "$work/bar")" = "0" ] || fail "the bar left of the picture is not black"
echo "window_test: resized to ${wide_width}x$window_height, the picture stays 4:3 between black bars"

press_and_expect_end esc Escape

start_game five --scale 3
wait_for_menu five_menu
press_and_expect_end five 5

# The locale chooses the language: English for any but es*, LC_ALL before LANG, --language before both.
(cd "$build_dir" && "$exe" --headless --language en --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the English headless run for the reference picture failed"
GAME_LOCALE=en_GB.UTF-8 start_game english --scale 3
wait_for_menu english_menu
press_and_expect_end english Escape
GAME_LOCALE="" LANG=C start_game c_locale --scale 3
wait_for_menu c_locale_menu
press_and_expect_end c_locale Escape
GAME_LOCALE=es_ES.UTF-8 start_game told_english --scale 3 --language en
wait_for_menu told_english_menu
press_and_expect_end told_english Escape
(cd "$build_dir" && "$exe" --headless --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the headless run for the reference picture failed"
GAME_LOCALE="" LANG=es_MX.UTF-8 start_game spanish_lang --scale 3
wait_for_menu spanish_lang_menu
press_and_expect_end spanish_lang Escape
echo "window_test: the locale's language (en_GB, C: English; es_MX: Spanish) and --language are shown"

# In play the window redraws only the rows that changed: paused after the ball, holes and objects have moved,
# it shows the very picture a headless replay of its keys draws at that moment (but for the pause's notice, in
# the corner of 80 of the picture's 320 columns and 20 of its 200 rows).
notice_width=79
notice_top=180
start_game play --scale 3 --record "$work/play.keys"
wait_for_menu play_menu
focus_window play
xdotool key 1
wait_for_record "$work/play.keys" " down 1$" || fail "play: the key 1 did not reach the game"
sleep 3
for hold in 0.3 0.5 0.2; do
  xdotool keydown space
  sleep "$hold"
  xdotool keyup space
  sleep 0.4
done
xdotool key F1
wait_for_record "$work/play.keys" " down f1$" || fail "play: the pause key did not reach the game"
# Paused, the picture stands still: taken once two looks a second apart show the same.
geometry
window_picture "$X" "$Y" "$work/paused.png"
deadline=$((SECONDS + screen_seconds))
for (( ; ; )); do
  sleep 1
  window_picture "$X" "$Y" "$work/paused_again.png"
  same_picture "$work/paused.png" "$work/paused_again.png" && break
  [ $SECONDS -lt $deadline ] || fail "play: the paused picture does not stand still"
  mv "$work/paused_again.png" "$work/paused.png"
done
close_window
expect_end play "closing the window"
pause_tick=$(sed -n 's/^\([0-9]*\) down f1$/\1/p' "$work/play.keys" | tail -1)
[ -n "$pause_tick" ] || fail "play: the pause key was not recorded: $(cat "$work/play.keys")"
(cd "$build_dir" && "$exe" --headless --script "$work/play.keys" --ticks $((pause_tick + 12)) \
  --screenshot "$((pause_tick + 10)):$work/paused_headless.png") || fail "play: the headless replay failed"
# The window says the pause over the picture's bottom-left corner: that corner is left out of both.
for picture in paused paused_headless; do
  convert "$work/$picture.png" -fill black -draw "rectangle 0,$notice_top $notice_width,199" "$work/${picture}_but_notice.png"
done
same_picture "$work/paused_but_notice.png" "$work/paused_headless_but_notice.png" ||
  fail "play: the paused window differs from the replay (compare $work/paused.png with $work/paused_headless.png)"
echo "window_test: paused in play, the window shows the replay's picture"

# Closing the window ends the game from any screen: here during the title.
start_game close
sleep 1
close_window || fail "close: cannot send the close request"
expect_end close "closing the window"

echo "window_test: all checks passed"
