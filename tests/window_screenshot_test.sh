#!/usr/bin/env bash
# Alt+S in the window under Xvfb writes the screen, unscaled, as rebote-YYYYMMDD-HHMMSS.png: into
# $XDG_PICTURES_DIR, else ~/Pictures, else the data folder $XDG_DATA_HOME/rebote (made for it); it says where on
# stderr and for two seconds in the title bar, and the key never reaches the game. HOME and the XDG folders all
# point into the test's own folder.
# Usage: bash tests/window_screenshot_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, imagemagick, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
menu_tick=100

script_name=window_screenshot_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool imagemagick python3" Xvfb xdotool identify compare python3
start_work

# Alt+S in the menu of a game whose HOME and XDG folders are set by the caller; checks the one new picture lands
# in `folder`, shows the menu, and is announced; leaves the game closed.
screenshot_into() {
  local name=$1 folder=$2
  REBOTE_TIMING=1 start_game "$name" --record "$work/$name.keys"
  # The game's own clock past the title (its tick reports come about every five seconds of it).
  local deadline=$((SECONDS + screen_seconds))
  until grep -q '^rebote timing: tick 182 ' "$work/$name.err"; do
    [ $SECONDS -lt $deadline ] || fail "$name: the game's clock did not reach the menu: $(cat "$work/$name.err")"
    sleep 0.1
  done
  focus_window "$name"
  xdotool key alt+s
  local shot=""
  deadline=$((SECONDS + screen_seconds))
  until [ -n "$shot" ] || [ $SECONDS -ge $deadline ]; do
    shot=$(find "$folder" -maxdepth 1 -name 'rebote-*.png' 2>/dev/null | head -1)
    [ -n "$shot" ] || sleep 0.1
  done
  [ -n "$shot" ] || fail "$name: no screenshot in $folder; stderr: $(cat "$work/$name.err")"
  basename "$shot" | grep -Eq '^rebote-[0-9]{8}-[0-9]{6}\.png$' || fail "$name: the screenshot is named $shot"
  local title notice="Rebote - ${saved_words:-captura guardada como} $shot"
  for _ in $(seq 10); do
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$notice" ] && break
    sleep 0.1
  done
  [ "$title" = "$notice" ] || fail "$name: the title bar says '$title'"
  grep -qx "rebote: screenshot saved as $shot" "$work/$name.err" ||
    fail "$name: stderr does not say where: $(cat "$work/$name.err")"
  [ "$(identify -format '%m %wx%h' "$shot")" = "PNG 320x200" ] || fail "$name: not a 320x200 PNG: $shot"
  [ "$(compare -metric AE "$shot" "$work/menu.png" null: 2>&1)" = 0 ] ||
    fail "$name: the screenshot is not the menu (compare $shot with $work/menu.png)"
  deadline=$((SECONDS + screen_seconds))
  until title=$(xdotool getwindowname "$window") && [ "$title" = "Rebote" ]; do
    [ $SECONDS -lt $deadline ] || fail "$name: $screen_seconds s on, the title bar still says '$title'"
    sleep 0.1
  done
  close_window
  expect_end "$name" "closing the window"
  grep -Eq ' (down|up) s$' "$work/$name.keys" && fail "$name: the S of Alt+S reached the game: $(cat "$work/$name.keys")"
  [ "$(find "$work" -name 'rebote-*.png' | wc -l)" = "$(($(cat "$work/shots") + 1))" ] ||
    fail "$name: more than one picture was written"
  echo $(($(cat "$work/shots") + 1)) >"$work/shots"
  echo "window_screenshot_test: $name: $(cat "$work/$name.err" | grep screenshot)"
}

unset XDG_PICTURES_DIR  # the runs name their own folders
echo 0 >"$work/shots"
start_xvfb
(cd "$build_dir" && "$exe" --headless --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the headless run for the reference picture failed"

mkdir -p "$work/pictures" "$work/home1/Pictures" "$work/home2"
HOME=$work/home1 XDG_PICTURES_DIR=$work/pictures XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  screenshot_into pictures_dir "$work/pictures"
HOME=$work/home1 XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data screenshot_into home_pictures \
  "$work/home1/Pictures"
HOME=$work/home2 XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data screenshot_into data_folder "$work/data/rebote"
# The title's notice speaks the run's language (the log line on stderr stays English).
(cd "$build_dir" && "$exe" --headless --language en --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the English headless run for the reference picture failed"
mkdir -p "$work/pictures_en"
GAME_LOCALE=en_US.UTF-8 saved_words="screenshot saved as" HOME=$work/home1 XDG_PICTURES_DIR=$work/pictures_en \
  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data screenshot_into english "$work/pictures_en"

echo "window_screenshot_test: all checks passed"
