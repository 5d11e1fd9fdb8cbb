#!/usr/bin/env bash
# The game in a real window under Xvfb: it opens at 4:3, shows the menu as the headless run draws it (also
# letterboxed after a resize), ends with status 0 on real X key presses of Esc and of 5, and at once when its
# window is closed.
# Usage: bash tests/window_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, imagemagick, python3. REBOTE_MENU_TICK: a clock tick at which the menu stands complete.
set -uo pipefail

exe=$(realpath "$1")
build_dir=$(dirname "$exe")
menu_tick=${REBOTE_MENU_TICK:-100}
menu_seconds=$((menu_tick * 65536 / 1193182 + 1))  # the clock runs at 1193182/65536 ticks a second
window_width=960
window_height=720
wide_width=1200
exit_seconds=8
close_seconds=3

fail() {
  echo "window_test: FAIL: $*" >&2
  failed=1
  exit 1
}

for tool in Xvfb xdotool import compare convert python3; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing: apt-get install xvfb xdotool imagemagick python3"
done
convert -version 2>/dev/null | grep -q ImageMagick || fail "'convert' is not ImageMagick's: apt-get install imagemagick"

work=$(mktemp -d)
failed=0
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  if [ "$failed" = 0 ]; then rm -rf "$work"; else echo "window_test: files kept in $work" >&2; fi
}
trap cleanup EXIT

# An X server on a display number it picks itself, so parallel runs do not collide.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
}

# Starts the game from its build folder and sets game_pid and window. In a sanitizer build the libraries a
# window brings along (D-Bus, the GL and sound drivers SDL loads) leave allocations behind at exit that are not
# the game's, so leak checking is off for the window runs; the unit tests check the game's own code for leaks.
start_game() {
  local name=$1
  (cd "$build_dir" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" exec "$exe") \
    >"$work/$name.out" 2>"$work/$name.err" &
  game_pid=$!
  window=$(timeout 10 xdotool search --sync --name '^Rebote$' | head -1)
  [ -n "$window" ] || fail "$name: no window titled Rebote within 10 s; stderr: $(cat "$work/$name.err")"
}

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
  local deadline=$((SECONDS + menu_seconds + 10))
  while [ $SECONDS -lt $deadline ]; do
    geometry
    window_picture $((X + offset)) "$Y" "$work/$name.png"
    same_picture "$work/$name.png" "$work/menu.png" && return 0
    sleep 0.5
  done
  fail "$name: the window does not show the menu (compare $work/$name.png with $work/menu.png)"
}

# Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
close_window() {
  python3 - "$window" <<'PYTHON'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = XEvent()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
PYTHON
}

# Waits up to `seconds` for the game to end and checks its status is 0.
expect_end() {
  local name=$1 what=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$game_pid" 2>/dev/null || break  # this shell reaps its ended children while it waits for sleep
    sleep 0.1
  done
  kill -0 "$game_pid" 2>/dev/null && fail "$name: still running $seconds s after $what"
  local status=0
  wait "$game_pid" || status=$?
  game_pid=""
  [ "$status" = 0 ] || fail "$name: exit status $status after $what; stderr: $(cat "$work/$name.err")"
  echo "window_test: $name: $what ended the game with status 0"
}

# Presses a key as a player would (XTEST, to the focused window) and checks the game ends with status 0.
press_and_expect_end() {
  local name=$1 key=$2
  xdotool windowfocus --sync "$window" || fail "$name: cannot focus the window"
  xdotool key "$key"
  expect_end "$name" "$key" "$exit_seconds"
}

start_xvfb
(cd "$build_dir" && "$exe" --headless --ticks $((menu_tick + 1)) --screenshot "$menu_tick:$work/menu.png") ||
  fail "the headless run for the reference picture failed"

start_game esc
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

start_game five
wait_for_menu five_menu
press_and_expect_end five 5

# Closing the window ends the game at once from any screen: here during the title.
start_game close
sleep 1
close_window || fail "close: cannot send the close request"
expect_end close "closing the window" "$close_seconds"

echo "window_test: all checks passed"
