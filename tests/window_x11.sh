# Helpers the window's Xvfb scripts share (sourced, not run): the tools checked, a work folder, an X server of
# their own, the game started from its build folder, the close button, and waiting for the end.
# The sourcing script sets script_name (it starts the messages), exe and build_dir, then calls need_tools and
# start_work before the rest.

xvfb_pid=""
wm_pid=""
game_pid=""
log_pid=""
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
  [ -n "$log_pid" ] && kill "$log_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}

# How long the scripts wait on what they wait for: far beyond what any of it takes on an idle machine, so that a
# loaded one (a load of twenty on fifteen cores) cannot fail a check by accident. A check that passes goes on as
# soon as its condition holds; only a failing one waits a deadline out. How fast the window answers a player
# is measured in bench/window_idle.sh, not here.
window_seconds=60  # from the start of the game to its window on the screen
focus_seconds=30   # for the window to take the keyboard focus
screen_seconds=60  # for the game to reach a screen it is on its way to
end_seconds=20     # from a close, a key or a signal that ends the game to its end

# Starts the game with the given options and sets game_pid and window: the id of its window once it is on the
# screen (mapped, and framed where a window manager runs). The window takes its language from the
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
  window=$(timeout "$window_seconds" xdotool search --sync --onlyvisible --name '^Rebote( - .*)?$' 2>/dev/null | head -1)
  [ -n "$window" ] || fail "$name: no window titled Rebote within $window_seconds s; stderr: $(cat "$work/$name.err")"
}

# Gives the window the keyboard focus, asking again until it has it.
focus_window() {
  local name=$1
  local deadline=$((SECONDS + focus_seconds))
  until [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; do
    [ $SECONDS -lt $deadline ] || fail "$name: cannot focus the window within $focus_seconds s"
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || sleep 0.2
  done
}

# Waits until the run's trace says it entered `screen` (the game's own word, not the wall clock); false when it
# does not within screen_seconds.
wait_for_screen() {
  local trace=$1 screen=$2
  local deadline=$((SECONDS + screen_seconds))
  until grep -q "\"screen\":\"$screen\"" "$trace" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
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

# Waits for the game to end (up to `seconds`, decimals allowed; end_seconds when not given) and checks its exit
# status (`any`: takes any).
expect_end() {
  local name=$1 what=$2 seconds=${3:-$end_seconds} wanted=${4:-0}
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
  echo "window: $name: $what ended the game with status $status"
}

# Presses `key` (again every two seconds: keys pressed while the title still runs may go unread) until the trace
# says the game entered `screen` (for the `times`th time, 1 when not given).
press_until() {
  local name=$1 key=$2 trace=$3 screen=$4 times=${5:-1}
  local deadline=$((SECONDS + screen_seconds))
  while ! entered "$trace" "$screen" "$times"; do
    [ $SECONDS -lt $deadline ] || fail "$name: the key $key did not bring the game to $screen within $screen_seconds s"
    xdotool key "$key"
    for _ in $(seq 20); do
      entered "$trace" "$screen" "$times" && return 0
      sleep 0.1
    done
  done
}

# True when the trace says the game entered `screen` at least `times` times.
entered() {
  local found
  found=$(grep -c "\"screen\":\"$2\"" "$1" 2>/dev/null)
  [ "${found:-0}" -ge "$3" ]
}

# Presses a key as a player would (XTEST, to the focused window), again every few seconds while the game runs on,
# and checks the game ends with status 0.
press_and_expect_end() {
  local name=$1 key=$2
  local deadline=$((SECONDS + end_seconds))
  while kill -0 "$game_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    focus_window "$name"
    xdotool key "$key"
    for _ in $(seq 30); do
      kill -0 "$game_pid" 2>/dev/null || break
      sleep 0.1
    done
  done
  expect_end "$name" "$key"
}

# Waits until the key record `file` holds at least `count` lines matching `pattern`: the keys pressed reached
# the machine. False when they do not within screen_seconds.
wait_for_record() {
  local file=$1 pattern=$2 count=${3:-1}
  local deadline=$((SECONDS + screen_seconds)) found
  for (( ; ; )); do
    found=$(grep -c -- "$pattern" "$file" 2>/dev/null)
    [ "${found:-0}" -ge "$count" ] && return 0
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The last screen a trace file names.
last_screen() {
  sed -n 's/.*"screen":"\([A-Z_]*\)".*/\1/p' "$1" | tail -1
}

# Writes, into $work/windows.log, every window made on the root of the display while it runs, as it is made,
# named, given a pid, mapped and destroyed ("create ID", "name ID TEXT", "pid ID N", "map ID", "destroy ID"):
# a window that lives a moment only is caught as well, since the X server reports each one. Sets log_pid; the
# log starts with "ready" once it watches.
start_window_log() {
  python3 - >"$work/windows.log" 2>"$work/windows.err" <<'PYTHON' &
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, error: 0)  # a window gone before it was read is no fault
x11.XSetErrorHandler(ignore_errors)
CREATE, DESTROY, MAP, PROPERTY = 16, 17, 19, 28
SUBSTRUCTURE, STRUCTURE, PROPERTIES = 1 << 19, 1 << 17, 1 << 22
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x11.XDefaultRootWindow(display)
atoms = {name: x11.XInternAtom(display, name, 0) for name in (b"WM_NAME", b"_NET_WM_NAME", b"_NET_WM_PID")}

def read(window, atom):
    kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    if x11.XGetWindowProperty(display, window, atom, 0, 1024, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                              ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
        return None
    if size.value == 32:
        value = str(ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0]) if count.value else None
    else:
        value = ctypes.string_at(data, count.value).decode("utf-8", "replace")
    x11.XFree(data)
    return value

said = set()
def say(*words):
    line = " ".join(str(word) for word in words)
    if line not in said:
        said.add(line)
        print(line, flush=True)

def describe(window):
    for atom in (atoms[b"_NET_WM_NAME"], atoms[b"WM_NAME"]):
        name = read(window, atom)
        if name:
            say("name", hex(window), name)
    pid = read(window, atoms[b"_NET_WM_PID"])
    if pid:
        say("pid", hex(window), pid)

class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("first", ctypes.c_ulong), ("second", ctypes.c_ulong),
                ("pad", ctypes.c_long * 20)]
x11.XSelectInput(display, root, SUBSTRUCTURE)
x11.XSync(display, 0)
print("ready", flush=True)
event = Event()
while True:
    x11.XNextEvent(display, ctypes.byref(event))
    if event.type == CREATE and event.first == root:  # first: the parent, second: the window made
        say("create", hex(event.second))
        x11.XSelectInput(display, event.second, STRUCTURE | PROPERTIES)
        describe(event.second)
    elif event.type == MAP:
        say("map", hex(event.second))
    elif event.type == DESTROY:
        say("destroy", hex(event.second))
    elif event.type == PROPERTY and event.second in atoms.values():  # first: the window, second: the atom
        describe(event.first)
PYTHON
  log_pid=$!
  for _ in $(seq 300); do
    grep -q '^ready$' "$work/windows.log" 2>/dev/null && return
    sleep 0.1
  done
  fail "the window log did not start: $(cat "$work/windows.err")"
}
