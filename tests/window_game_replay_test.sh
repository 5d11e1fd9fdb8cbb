#!/usr/bin/env bash
# The games played in one window session are each kept as a one-game replay: under Xvfb, with redefined control
# keys kept from an earlier run and a table of high scores, real X key presses play two won games through their
# name entries; the window keeps both in the replays folder, rebote --verify finds each valid with the name typed
# for it (the second from its own random state and the table the first left), and the headless host plays the
# first to the window's own trace, byte for byte.
# Usage: bash tests/window_game_replay_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
menu_seconds=6  # the title is over and the menu reads keys by then

script_name=window_game_replay_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

saved="$XDG_DATA_HOME/rebote"
mkdir -p "$saved"
printf 'IZQUIERDA 44\nDERECHA 45\nSALTO 17\nPAUSA 25\n' >"$saved/keys"  # Z, X, W and P

start_xvfb
start_game session --trace "$work/window.trace" --record "$work/session.keys"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"

# wait_screen NAME SECONDS SINCE: waits until the window's trace enters NAME after its first SINCE lines.
lines_seen() { wc -l <"$work/window.trace"; }
wait_screen() {
  local name=$1 seconds=$2 since=$3
  for _ in $(seq $((seconds * 10))); do
    tail -n +"$((since + 1))" "$work/window.trace" | grep -q "\"screen\":\"$name\"" && return
    sleep 0.1
  done
  fail "the window did not reach $name within $seconds s; stderr: $(cat "$work/session.err")"
}

# play_won_game NAME: from the menu, a few moves, the six phases cleared with Ctrl and keypad minus, the
# congratulations, NAME typed into the record and the way back to the menu.
play_won_game() {
  local since
  since=$(lines_seen)
  sleep "$menu_seconds"  # the title is over and the menu reads keys
  xdotool key 1
  wait_screen JUGAR 20 "$since"
  sleep 2
  xdotool keydown w
  sleep 0.3
  xdotool keyup w keydown x
  sleep 0.5
  xdotool keyup x
  xdotool keydown Control_L keydown KP_Subtract
  wait_screen ENHORABUENA 60 "$since"
  xdotool keyup KP_Subtract keyup Control_L
  sleep 2
  xdotool key a
  wait_screen GAME_END 20 "$since"
  since=$(lines_seen)
  sleep 2
  xdotool type "$1"
  xdotool key Return
  sleep 1
  xdotool key q
  wait_screen MAIN_MENU 20 "$since"
}

play_won_game 'Q<b>'
play_won_game 'R2'
sleep "$menu_seconds"
xdotool key 5
expect_end session "5 in the menu" 8

replays=()
while IFS= read -r found; do replays+=("$found"); done < <(ls "$saved"/replays/*-record.replay 2>/dev/null | sort)
[ "${#replays[@]}" = 2 ] ||
  fail "not two replays kept: $(ls -la "$saved" "$saved/replays" 2>&1); $(cat "$work/session.err")"
for replay in "${replays[@]}"; do
  grep -q '^# control-keys 44 45 17 25$' "$replay" || fail "$replay lacks the kept keys: $(head "$replay")"
done
replay=${replays[0]}
verdict=$(cd "$build_dir" && "$exe" --verify "$replay") || fail "the first replay is not valid: $verdict"
case $verdict in
  *'"valid":true'*'"name":"Q<b>"'*'"phases_cleared":6'*'"assisted":true'*) ;;
  *) fail "unexpected verdict of the first game: $verdict" ;;
esac
second=${replays[1]}
grep -q '^# random-state [0-9A-F]\{8\}$' "$second" || fail "the second replay has no random state: $(head "$second")"
grep -q '^# starting-record [1-6] [0-9]* Q<b>$' "$second" || fail "the second replay lacks the first's record"
second_verdict=$(cd "$build_dir" && "$exe" --verify "$second") || fail "the second replay is not valid: $second_verdict"
case $second_verdict in
  *'"valid":true'*'"name":"R2"'*'"phases_cleared":6'*'"assisted":true'*) ;;
  *) fail "unexpected verdict of the second game: $second_verdict" ;;
esac
menu_tick=$(python3 - "$work/window.trace" <<'PYTHON'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
ended = [n for n, line in enumerate(lines) if line.get("screen") == "GAME_END"][0]
print(next(line["tick"] for line in lines[ended:] if line.get("screen") == "MAIN_MENU"))
PYTHON
) || fail "the window's trace has no game end"
(cd "$build_dir" && "$exe" --headless --script "$replay" --trace "$work/replay.trace" --ticks $((menu_tick + 1))) ||
  fail "the headless replay failed"
python3 - "$work/window.trace" "$menu_tick" >"$work/window_until_menu.trace" <<'PYTHON'
import json, sys
for line in open(sys.argv[1]):
    if json.loads(line)["tick"] <= int(sys.argv[2]):
        sys.stdout.write(line)
PYTHON
cmp "$work/window_until_menu.trace" "$work/replay.trace" || fail "the replay's trace differs from the window's"
echo "window_game_replay_test: $(basename "$replay") is valid ($verdict) and replays to the window's trace;" \
  "$(basename "$second") is valid ($second_verdict)"
