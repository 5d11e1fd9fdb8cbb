#!/usr/bin/env bash
# The window under faults, under Xvfb: no display, no sound device, the window closed on every screen (the
# program ends with status 0; how soon is measured in bench/window_idle.sh), the focus lost while a key is held
# (the key goes up), and SIGINT, SIGTERM, SIGHUP and SIGPIPE (a clean end with status 128 + the signal, the
# session's files complete), and keys hammered faster than the game takes them (the backlog stays short; the
# close still ends the run).
# Usage: bash tests/window_faults_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")

script_name=window_faults_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

# No display at all: one line that points at --headless, and status 1.
no_display() {
  local status=0
  (cd "$build_dir" && env -u DISPLAY -u WAYLAND_DISPLAY "$exe") >"$work/nodisplay.out" 2>"$work/nodisplay.err" ||
    status=$?
  [ "$status" = 1 ] || fail "no display: exit status $status, not 1"
  # (the display libraries SDL tries may add lines of their own)
  [ "$(grep -c '^rebote:' "$work/nodisplay.err")" = 1 ] || fail "no display: not one line: $(cat "$work/nodisplay.err")"
  grep '^rebote:' "$work/nodisplay.err" | grep -q -- "--headless" ||
    fail "no display: the line does not point at --headless"
  echo "window: no display: $(grep '^rebote:' "$work/nodisplay.err")"
}

# A sound driver that cannot work: the game plays on, saying so in one line.
no_sound() {
  SDL_AUDIODRIVER=no_such_driver start_game nosound
  sleep 2
  kill -0 "$game_pid" 2>/dev/null || fail "no sound: the game ended: $(cat "$work/nosound.err")"
  close_window
  expect_end nosound "closing the window" "$end_seconds"
  [ "$(grep -c . "$work/nosound.err")" = 1 ] && grep -q "sound is off" "$work/nosound.err" ||
    fail "no sound: not one line saying the sound is off: $(cat "$work/nosound.err")"
  echo "window: no sound: $(cat "$work/nosound.err")"
}

# Closes the window `delay` seconds after a run driven by `keys` (script lines joined by ';') has entered
# `screen`, and checks that the program ended with status 0, still on that screen.
close_on() {
  local name=$1 keys=$2 delay=$3 screen=$4
  tr ';' '\n' <<<"$keys" >"$work/$name.keys"
  start_game "$name" --script "$work/$name.keys" --trace "$work/$name.trace"
  wait_for_screen "$work/$name.trace" "$screen" || fail "$name: the run never reached $screen"
  sleep "$delay"
  close_window
  expect_end "$name" "closing the window ${delay} s into $screen" "$end_seconds"
  [ "$(last_screen "$work/$name.trace")" = "$screen" ] ||
    fail "$name: the run was on $(last_screen "$work/$name.trace"), not $screen, when the window closed"
}

# A key held while the focus goes to another window goes up in the machine at once.
focus_lost() {
  start_game focus --record "$work/focus.keys"
  focus_window focus
  xdotool keydown Left
  wait_for_record "$work/focus.keys" " down left$" || fail "focus: Left never reached the machine"
  xdotool mousemove 0 0  # the pointer away from the game, as a player reaching for another window
  python3 - >"$work/other.out" <<'PYTHON' &
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_ulong] * 2
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x11.XOpenDisplay(None)
other = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0)
x11.XMapWindow(display, other)
x11.XSync(display, 0)
time.sleep(0.2)
x11.XSetInputFocus(display, other, 2, 0)  # RevertToParent, CurrentTime
x11.XSync(display, 0)
print("focused", flush=True)
time.sleep(120)  # holding the focus until the test stops it
PYTHON
  local other_pid=$!
  local deadline=$((SECONDS + focus_seconds))
  until grep -q focused "$work/other.out"; do
    [ $SECONDS -lt $deadline ] || fail "focus: the other window did not take the focus"
    sleep 0.1
  done
  wait_for_record "$work/focus.keys" " up left$" ||
    fail "focus: Left stayed down after the focus went: $(cat "$work/focus.keys")"
  close_window
  expect_end focus "closing the window with Left held elsewhere" "$end_seconds"
  xdotool keyup Left
  kill "$other_pid" 2>/dev/null
  grep -q focused "$work/other.out" || fail "focus: the other window did not take the focus"
  grep -q " down left$" "$work/focus.keys" || fail "focus: Left never reached the machine: $(cat "$work/focus.keys")"
  [ "$(grep ' left$' "$work/focus.keys" | tail -1 | cut -d' ' -f2)" = up ] ||
    fail "focus: Left stayed down after the focus went: $(cat "$work/focus.keys")"
  echo "window: focus lost: $(grep -v '^#' "$work/focus.keys" | tr '\n' ';')"
}

# A stop signal ends the run within a second with 128 + its number, the key record written out whole: it
# holds the keys pressed before the signal and replays headless as a script.
stopped_by() {
  local signal=$1 status=$2
  start_game "sig$signal" --record "$work/sig$signal.keys"
  focus_window "SIG$signal"
  xdotool key a b c
  wait_for_record "$work/sig$signal.keys" ' up [abc]$' 3 ||
    fail "SIG$signal: the keys pressed did not reach the machine: $(cat "$work/sig$signal.keys")"
  kill "-$signal" "$game_pid"
  expect_end "sig$signal" "SIG$signal" "$end_seconds" "$status"
  head -1 "$work/sig$signal.keys" | grep -q "^# " || fail "SIG$signal: the key record was not written"
  [ "$(grep -c ' down [abc]$' "$work/sig$signal.keys")" = 3 ] ||
    fail "SIG$signal: the key record lacks the keys pressed: $(cat "$work/sig$signal.keys")"
  [ "$(tail -c 1 "$work/sig$signal.keys" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "SIG$signal: the key record ends in the middle of a line"
  (cd "$build_dir" && "$exe" --headless --script "$work/sig$signal.keys" --ticks 60 >/dev/null) ||
    fail "SIG$signal: the key record does not replay"
}

# The window destroyed by another client: Xlib ends the program at once, without unwinding, and the key record
# still holds every key pressed before.
destroyed_by_another_client() {
  start_game destroyed --record "$work/destroyed.keys"
  focus_window destroyed
  xdotool key a b c
  wait_for_record "$work/destroyed.keys" ' up [abc]$' 3 ||
    fail "destroyed: the keys pressed did not reach the machine: $(cat "$work/destroyed.keys")"
  xdotool windowclose "$window"
  expect_end destroyed "its window destroyed by another client" "$end_seconds" any
  [ "$(grep -c ' down [abc]$' "$work/destroyed.keys")" = 3 ] ||
    fail "destroyed: the key record lacks the keys pressed: $(cat "$work/destroyed.keys")"
}

# Keys hammered far faster than the game takes them leave at most about half a second of backlog: a second and a
# half after the hammering no key is handed over any more, and closing the window (or a stop signal) then ends
# the run within a second.
hammered() {
  local name=$1 how=$2 status=$3
  start_game "$name" --record "$work/$name.keys" --trace "$work/$name.trace"
  wait_for_screen "$work/$name.trace" MAIN_MENU || fail "$name: the run never reached the menu"
  focus_window "$name"
  press_until "$name" 1 "$work/$name.trace" START_PHASE
  sleep 2
  local taps=0
  for _ in $(seq 40); do
    xdotool key --delay 1 space Left Right space Left Right space Left Right space Left Right
    taps=$((taps + 12))
  done
  sleep 1.5
  if [ "$how" = close ]; then close_window; else kill -TERM "$game_pid"; fi
  expect_end "$name" "hammered keys, then $how" "$end_seconds" "$status"
  local last_key_tick end_tick
  last_key_tick=$(grep -v '^#' "$work/$name.keys" | tail -1 | cut -d' ' -f1)
  end_tick=$(sed -n 's/^{"tick":\([0-9]*\).*/\1/p' "$work/$name.trace" | tail -1)
  [ -n "$end_tick" ] && [ -n "$last_key_tick" ] || fail "$name: nothing recorded"
  [ "$last_key_tick" -le $((end_tick - 12)) ] ||
    fail "$name: keys were still handed over at tick $last_key_tick, 1.5 s after the hammering (the end: $end_tick)"
  echo "window: $name: $taps taps hammered, $(grep -vc '^#' "$work/$name.keys") key events taken; the last at" \
    "tick $last_key_tick, the run's end at $end_tick"
}

no_display
start_xvfb
no_sound
menu="" # the title and menu need no keys
game="100 tap 1"
loss="100 tap 1;130 down space;135 up space;137 down space;138 up space;141 down left;142 up left;143 down left"
loss+=";149 up left;152 down left;159 up left;163 down left;167 up left;167 down space;171 up space;174 down right"
loss+=";177 up right;180 down left;182 up left;183 down space"  # the ball falls at tick 187, back at 242
close_on title "$menu" 0.5 MAIN_MENU  # the title animation runs for four seconds
close_on menu "$menu" 6 MAIN_MENU
close_on game "$game" 0.5 START_PHASE
close_on loss "$loss" 0.2 LOSE_LIFE  # the burst lasts three seconds
close_on records "100 tap 4" 0.5 TABLA_DE_RECORDS
close_on instructions "100 tap 3" 0.5 INSTRUCCIONES
close_on redefine "100 tap 2" 0.5 REDEFINIR_TECLADO
# Ctrl with keypad minus clears all six phases; after the congratulations the name entry waits.
won="100 tap 1;120 down ctrl;120 down kpminus;270 up ctrl;270 up kpminus;290 tap space"
close_on name "$won" 0.5 GAME_END
focus_lost
stopped_by INT 130
stopped_by TERM 143
stopped_by HUP 129
stopped_by PIPE 141
destroyed_by_another_client
hammered hammer_close close 0
hammered hammer_term term 143
echo "window_faults_test: all checks passed"
