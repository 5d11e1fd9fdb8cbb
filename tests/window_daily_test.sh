#!/usr/bin/env bash
# The window plays the world table's game of the day live: under Xvfb, with --board pointing at a real
# rebote-board on 127.0.0.1 (SQLite in the test's folder) and --daily, a game played with real X key presses
# starts from the day's random state, is listed in GET /api/live while it is played, and its keys come to a
# watcher of GET /api/live/ID as they are pressed; the finished replay names the day's state and takes the
# first place of the day's table, and the watcher's stream ends with it.
# Usage: bash tests/window_daily_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3; the board built (-DREBOTE_BOARD=ON).
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
menu_seconds=6  # the title is over and the menu reads keys by then
wait_seconds=60

script_name=window_daily_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
[ -x "$build_dir/rebote-board" ] || { echo "$script_name: no rebote-board beside $exe: skipped"; exit 77; }
start_work

"$build_dir/rebote-board" --db "$work/board.sqlite" --port 0 >"$work/board.out" 2>"$work/board.err" &
board_pid=$!
watcher_pid=""
trap 'kill $watcher_pid $board_pid 2>/dev/null; finish_work' EXIT
for _ in $(seq 100); do
  grep -q 'http://127.0.0.1:' "$work/board.out" && break
  sleep 0.1
done
url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/board.out") || fail "the board did not start: $(cat "$work/board.err")"

# GET a path of the board; its JSON answer on stdout.
board_get() {
  python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=30).read().decode())' \
    "$url$1"
}
# A field of a JSON text, by a Python expression on `j`.
json_of() { python3 -c 'import json, sys; j = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"; }

daily=$(board_get /api/daily) || fail "no /api/daily"
state=$(json_of "$daily" 'j["random_state"]')
date=$(json_of "$daily" 'j["date"]')

start_xvfb
start_game daily --board "$url" --daily
grep -q "the game of the day $date" "$work/daily.err" || fail "no word of the day's game: $(cat "$work/daily.err")"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
sleep "$menu_seconds"
xdotool key 1
sleep 1
xdotool keydown Right
sleep 2
xdotool keyup Right

# The game is listed while it is played; a watcher follows its stream until it ends.
live=""
for _ in $(seq $((wait_seconds * 10))); do
  live=$(board_get /api/live)
  [ "$(json_of "$live" 'len(j["games"])')" = 1 ] && break
  sleep 0.1
done
[ "$(json_of "$live" 'len(j["games"])')" = 1 ] || fail "the game is not listed as played live: $live"
game=$(json_of "$live" 'j["games"][0]["id"]')
python3 - "$url/api/live/$game" "$work/stream" <<'PYTHON' &
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=120) as stream, open(sys.argv[2], "w") as out:
    for line in stream:
        out.write(line.decode())
        out.flush()
PYTHON
watcher_pid=$!

xdotool keydown Left
sleep 1
xdotool keyup Left
for _ in $(seq $((wait_seconds * 10))); do
  grep -q '^data: [0-9]* up left$' "$work/stream" 2>/dev/null && break
  sleep 0.1
done
grep -q '^data: # replay-format 1$' "$work/stream" || fail "the stream did not start with the replay's head"
grep -q "^data: # random-state $(printf '%08X' "$state")$" "$work/stream" || fail "the stream names no day's state"
grep -q '^data: [0-9]* up left$' "$work/stream" || fail "the key pressed did not come to the watcher: $(cat "$work/stream")"

# Lose the balls at once (the assist keys), type a name, and send it.
xdotool keydown Control_L keydown KP_Subtract
sleep 9
xdotool keyup KP_Subtract keyup Control_L
sleep 2
xdotool key a
sleep 2
xdotool type 'DAY'
xdotool key Return
sleep 1
xdotool key q  # the last key of the end screen
for _ in $(seq $((wait_seconds * 10))); do
  grep -q 'the world table \(took\|refused\|did not\)' "$work/daily.err" && break
  sleep 0.1
done
grep -q 'the world table took the game, rank 1' "$work/daily.err" ||
  fail "no word of the board's answer: $(cat "$work/daily.err")"
for _ in $(seq $((wait_seconds * 10))); do
  kill -0 "$watcher_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^event: end$' "$work/stream" || fail "the stream did not end with the game"
grep -A1 '^event: end$' "$work/stream" | grep -q '^data: finished$' || fail "the stream ended otherwise: $(tail "$work/stream")"

table=$(board_get "/api/top?category=daily&date=$date")
[ "$(json_of "$table" '(j["games"] + j["assisted"])[0]["name"]')" = DAY ] || fail "the day's table lacks the game: $table"
close_window
expect_end daily "the close button" 8
echo "window_daily_test: the day's game ($date, state $state) was listed live, streamed to a watcher and took the day's table"
