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
focus_window session

# wait_entered SCREEN TIMES: waits until the window's trace has entered SCREEN at least TIMES times.
wait_entered() {
  local deadline=$((SECONDS + screen_seconds))
  until entered "$work/window.trace" "$1" "$2"; do
    [ $SECONDS -lt $deadline ] || fail "the window did not enter $1 a ${2}th time within $screen_seconds s"
    sleep 0.1
  done
}

# play_won_game N NAME: the Nth game from the menu: a few moves, the six phases cleared with Ctrl and keypad
# minus, the congratulations, NAME typed into the record and the way back to the menu.
play_won_game() {
  local game=$1 name=$2
  press_until session 1 "$work/window.trace" JUGAR "$game"
  sleep 2
  xdotool keydown w
  sleep 0.3
  xdotool keyup w keydown x
  sleep 0.5
  xdotool keyup x
  xdotool keydown Control_L keydown KP_Subtract
  wait_entered ENHORABUENA "$game"
  xdotool keyup KP_Subtract keyup Control_L
  sleep 2
  xdotool key a
  wait_entered GAME_END "$game"
  sleep 2
  xdotool type "$name"
  xdotool key Return
  sleep 1
  press_until session q "$work/window.trace" MAIN_MENU $((game + 1))
}

play_won_game 1 'Q<b>'
play_won_game 2 'R2'
press_and_expect_end session 5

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
