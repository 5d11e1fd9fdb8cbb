#!/usr/bin/env bash
# The window's settings and saved data under Xvfb: rebote.conf sets the window's size (a bad line is reported
# with its number and skipped), keys redefined in one run are kept in the data folder, and the folder is made
# on first use, and a record kept there shows in the table of the next run; fullscreen and mute changed in play
# are kept in the state folder and in force at the next start. HOME and the XDG folders lie in the work folder.
# Usage: bash tests/window_saved_data_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, imagemagick, python3, openbox.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")

script_name=window_saved_data_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool imagemagick python3 openbox" Xvfb xdotool import compare convert python3 openbox
start_work

mkdir -p "$XDG_CONFIG_HOME/rebote"
printf 'scale = 2\nthis is no setting\nmute = yes\n' > "$XDG_CONFIG_HOME/rebote/rebote.conf"
# Option 2 redefines the keys as a, b, c and d; back in the menu, the window is closed.
printf '130 tap 2\n160 tap a\n170 tap b\n180 tap c\n190 tap d\n' > "$work/redefine.keys"

start_xvfb
start_game redefine --script "$work/redefine.keys" --trace "$work/redefine.trace"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 480 ] || fail "the window is ${WIDTH}x$HEIGHT, not 640x480 as scale = 2 asks"
deadline=$((SECONDS + screen_seconds))
until entered "$work/redefine.trace" MAIN_MENU 2 || [ $SECONDS -ge $deadline ]; do
  sleep 0.1
done
[ "$(last_screen "$work/redefine.trace")" = MAIN_MENU ] || fail "the redefinition did not end in the menu"
close_window
expect_end redefine "closing the window"
grep -q 'rebote.conf:2: not .key = value.; line skipped' "$work/redefine.err" ||
  fail "the bad settings line was not reported: $(cat "$work/redefine.err")"
keys=$(cat "$XDG_DATA_HOME/rebote/keys" 2>/dev/null)
[ "$keys" = $'IZQUIERDA 30\nDERECHA 48\nSALTO 46\nPAUSA 32' ] || fail "kept keys: '$keys'"
[ "$(stat -c %a "$XDG_DATA_HOME/rebote")" = 700 ] || fail "the data folder is not private"
echo "window: settings taken, bad line reported, redefined keys kept in the data folder"

# The high scores: a won game (its name PELOTA) keeps its record in the data folder's records file; the next
# window run shows it in the table, as a headless run given that file does.
records="$XDG_DATA_HOME/rebote/records"
(cd "$build_dir" && "$exe" --headless --script "$source_dir/tests/golden/won_game.script" --ticks 1500 \
  --records "$records" >/dev/null) || fail "the won game did not run"
grep -q ' PELOTA$' "$records" || fail "the record was not kept: $(cat "$records" 2>&1)"
printf '130 tap 4\n' > "$work/table.keys"
table_tick=200
(cd "$build_dir" && "$exe" --headless --script "$work/table.keys" --records "$records" --ticks $((table_tick + 1)) \
  --screenshot "$table_tick:$work/table_headless.png") || fail "the headless table run failed"
start_game table --script "$work/table.keys" --trace "$work/table.trace"
wait_for_screen "$work/table.trace" TABLA_DE_RECORDS
[ "$(last_screen "$work/table.trace")" = TABLA_DE_RECORDS ] || fail "the window did not show the table"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -sample '320x200!' "$work/table_window.png"
[ "$(compare -metric AE "$work/table_window.png" "$work/table_headless.png" null: 2>&1)" = "0" ] ||
  fail "the window's table differs from the kept one (compare $work/table_window.png with $work/table_headless.png)"
close_window
expect_end table "closing the window"
echo "window: a record kept in the data folder shows in the next run's table"

# Fullscreen and mute changed while playing are kept in the state folder (the settings file is left alone) and
# are in force at the next start: the window opens fullscreen (which takes a window manager), and Alt+M then
# turns the sound on.
start_window_manager
choices="$XDG_STATE_HOME/rebote/window"
rm -f "$XDG_CONFIG_HOME/rebote/rebote.conf"
# Sends `keys` (a toggle: sent once, to the window once it has the focus) and waits until the choices file
# holds `line`.
choose() {
  local keys=$1 line=$2
  local deadline=$((SECONDS + screen_seconds))
  focus_window choices
  xdotool key "$keys"
  until grep -qx "$line" "$choices" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
    sleep 0.1
  done
}
start_game choices
choose alt+m 'mute = yes'
choose alt+Return 'fullscreen = yes'
grep -q '^fullscreen = yes$' "$choices" && grep -q '^mute = yes$' "$choices" ||
  fail "fullscreen and mute were not kept: $(cat "$choices" 2>&1)"
close_window
expect_end choices "closing the window"
[ ! -e "$XDG_CONFIG_HOME/rebote/rebote.conf" ] || fail "the settings file was written unasked"
start_game next
deadline=$((SECONDS + window_seconds))
until eval "$(xdotool getwindowgeometry --shell "$window")" && [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ]; do
  [ $SECONDS -lt $deadline ] || fail "the next start is not fullscreen: ${WIDTH}x$HEIGHT"
  sleep 0.1
done
choose alt+m 'mute = no'
grep -q '^mute = no$' "$choices" || fail "the next start was not muted (Alt+M did not turn the sound on): $(cat "$choices")"
close_window
expect_end next "closing the window"
echo "window: fullscreen and mute kept in the state folder, in force at the next start"
