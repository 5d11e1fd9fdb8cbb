# Helpers the window's Xvfb scripts share (sourced, not run): the tools checked, a work folder, an X server of
# their own, the game started from its build folder, the close button, and waiting for the end.
# The sourcing script sets script_name (it starts the messages), exe and build_dir, then calls need_tools and
# start_work before the rest.

xvfb_pid=""
wm_pid=""
game_pid=""
failed=0

fail() {
  echo "$script_name: FAIL: $*" >&2
  failed=1
  exit 1
}

# need_tools "PACKAGES" TOOL...: each tool is on the PATH, or the script fails naming the packages to install.
need_tools() {
  local packages=$1
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing: apt-get install $packages"
  done
}

# A work folder, removed at exit unless a check failed; the X server and the game are stopped at exit.
start_work() {
  work=$(mktemp -d)
  failed=0
  # The game's settings and saved data go to the work folder, never to the user's own.
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_STATE_HOME="$work/home/.local/state"
  mkdir -p "$HOME"
  trap finish_work EXIT
}

finish_work() {
  stop_all
  if [ "$failed" = 0 ]; then rm -rf "$work"; else echo "$script_name: files kept in $work" >&2; fi
}

# An X server on a display number it picks itself, so parallel runs do not collide; its screen is 1280x1024
# unless a size such as 1366x768 is given.
start_xvfb() {
  local size=${1:-1280x1024}
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
}

# A window manager (openbox) on the X server, framing the windows; stopped at exit.
# Three tries: on a loaded machine openbox now and then gives up on the display at its first try.
start_window_manager() {
  for _ in 1 2 3; do
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
    sleep 0.5
  done
  fail "openbox did not start: $(cat "$work/openbox.log")"
}

stop_all() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}

# Starts the game with the given options and sets game_pid and window. The window takes its language from the
# locale: Spanish, as the headless reference runs, unless GAME_LOCALE says another (LC_ALL's value). In a sanitizer build the libraries a
# window brings along (D-Bus, the GL and sound drivers SDL loads) leave allocations behind at exit that are not
# the game's, so leak checking is off for the window runs; the unit tests check the game's own code for leaks.
start_game() {
  local name=$1
  shift
  (cd "$build_dir" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    exec env LC_ALL="${GAME_LOCALE-es_ES.UTF-8}" "$exe" "$@") \
    >"$work/$name.out" 2>"$work/$name.err" &
  game_pid=$!
  window=$(timeout 10 xdotool search --sync --name '^Rebote$' | head -1)
  [ -n "$window" ] || fail "$name: no window titled Rebote within 10 s; stderr: $(cat "$work/$name.err")"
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

# Waits up to `seconds` (decimals allowed) for the game to end and checks its exit status (`any`: takes any).
expect_end() {
  local name=$1 what=$2 seconds=$3 wanted=${4:-0}
  local tenths
  tenths=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 10 }')
  for _ in $(seq "$tenths"); do
    kill -0 "$game_pid" 2>/dev/null || break  # this shell reaps its ended children while it waits for sleep
    sleep 0.1
  done
  kill -0 "$game_pid" 2>/dev/null && fail "$name: still running $seconds s after $what"
  local status=0
  wait "$game_pid" || status=$?
  game_pid=""
  [ "$wanted" = any ] || [ "$status" = "$wanted" ] ||
    fail "$name: exit status $status after $what, not $wanted; stderr: $(cat "$work/$name.err")"
  echo "window: $name: $what ended the game within $seconds s with status $status"
}

# The last screen a trace file names.
last_screen() {
  sed -n 's/.*"screen":"\([A-Z_]*\)".*/\1/p' "$1" | tail -1
}
