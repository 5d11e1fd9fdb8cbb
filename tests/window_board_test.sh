#!/usr/bin/env bash
# The window sends a finished game to a world table: under Xvfb, with --board pointing at a small board on
# 127.0.0.1, a game played with real X key presses asks for a start token as it starts and sends its replay
# with that token when its name entry is done; the board's answer is said on stderr (and in the title bar).
# A board that never answers holds nothing up: the window closes at once all the same.
# Usage: bash tests/window_board_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")

script_name=window_board_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

# The board: answers /api/token and /api/submit, writes down what came, and stops by itself after two minutes.
# With "silent" it takes connections and never answers.
start_board() {
  python3 - "$work/$1" "$2" <<'PYTHON' &
import http.server, json, sys, threading
folder, mode = sys.argv[1], sys.argv[2]
class Board(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if mode == "silent":
            threading.Event().wait(60)
            return
        if self.path == "/api/token":
            answer = {"token": "tok-123"}
        else:
            open(folder + ".replay", "wb").write(body)
            open(folder + ".token", "w").write(self.headers.get("X-Rebote-Token", ""))
            answer = {"accepted": True, "rank": 3, "reason": "", "id": 7, "live": True}
        data = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Board)
server.daemon_threads = True
open(folder + ".port", "w").write(str(server.server_address[1]))
threading.Timer(120, server.shutdown).start()
server.serve_forever()
PYTHON
  board_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/$1.port" ] && break
    sleep 0.1
  done
  [ -s "$work/$1.port" ] || fail "the board $1 did not start"
}
board_pid=""
trap 'kill $board_pid 2>/dev/null; finish_work' EXIT

# A game through its name entry, each step once the game's trace shows the one before it taken: the six phases
# cleared with Ctrl and keypad minus, the congratulations, the name NET, back to the menu.
play_a_game() {
  local name=$1
  local trace="$work/$name.trace"
  focus_window "$name"
  press_until "$name" 1 "$trace" START_PHASE
  xdotool keydown Control_L keydown KP_Subtract
  wait_for_screen "$trace" ENHORABUENA || fail "$name: the phases were not cleared"
  xdotool keyup KP_Subtract keyup Control_L
  sleep 2
  xdotool key a
  wait_for_screen "$trace" GAME_END || fail "$name: the congratulations did not end on a key"
  sleep 2
  xdotool type 'NET'
  xdotool key Return
  sleep 1
  press_until "$name" q "$trace" MAIN_MENU 2
}

start_xvfb
start_board board answer
start_game session --board "http://127.0.0.1:$(cat "$work/board.port")/" --trace "$work/session.trace"
play_a_game session
deadline=$((SECONDS + screen_seconds))
until grep -q 'the world table took' "$work/session.err" || [ $SECONDS -ge $deadline ]; do
  sleep 0.1
done
grep -q 'the world table took the game, rank 3, played live' "$work/session.err" ||
  fail "no word of the board's answer: $(cat "$work/session.err")"
# The title speaks the run's language (the locale's Spanish) around the board's answer; the log stays English.
wanted_title="Rebote - la tabla mundial aceptó la partida, puesto 3, jugada en directo"
for _ in $(seq 50); do
  title=$(xdotool getwindowname "$window")
  [ "$title" = "$wanted_title" ] && break
  sleep 0.1
done
[ "$title" = "$wanted_title" ] || fail "the title bar says '$title', not '$wanted_title'"
[ "$(cat "$work/board.token")" = tok-123 ] || fail "the replay came without its token"
verdict=$(cd "$build_dir" && "$exe" --verify "$work/board.replay") || fail "the board got no valid replay: $verdict"
case $verdict in *'"name":"NET"'*) ;; *) fail "unexpected verdict: $verdict" ;; esac
close_window
expect_end session "the close button"
kill "$board_pid" 2>/dev/null

start_board silent silent
start_game quiet --board "http://127.0.0.1:$(cat "$work/silent.port")" --trace "$work/quiet.trace"
play_a_game quiet
close_window
expect_end quiet "the close button with a board that never answers"
echo "window_board_test: the board got the token's request and a valid replay ($verdict); a silent board held nothing up"
