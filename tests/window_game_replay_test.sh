#!/usr/bin/env bash
# A game played in the window is kept as a one-game replay: under Xvfb, with redefined control keys kept from
# an earlier run and a table of high scores, real X key presses play a game through its name entry; the window
# keeps it in the replays folder, rebote --verify finds it valid with the name typed, and the headless host plays
# it to the window's own trace, byte for byte.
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
press_until session 1 "$work/window.trace" START_PHASE
sleep 2
xdotool keydown w
sleep 0.3
xdotool keyup w keydown x
sleep 0.5
xdotool keyup x
# The six phases cleared with Ctrl and keypad minus, then the congratulations, the name and the way out.
xdotool keydown Control_L keydown KP_Subtract
wait_for_screen "$work/window.trace" ENHORABUENA || fail "the phases were not cleared"
xdotool keyup KP_Subtract keyup Control_L
sleep 2
xdotool key a
wait_for_screen "$work/window.trace" GAME_END || fail "the congratulations did not end on a key"
sleep 2
xdotool type 'Q<b>'
xdotool key Return
sleep 1
press_until "session" q "$work/window.trace" MAIN_MENU 2
press_and_expect_end session 5

replays=("$saved"/replays/*-record.replay)
[ -f "${replays[0]}" ] || fail "no replay kept: $(ls -la "$saved" "$saved/replays" 2>&1); $(cat "$work/session.err")"
[ "${#replays[@]}" = 1 ] || fail "more than one replay kept: ${replays[*]}"
replay=${replays[0]}
grep -q '^# control-keys 44 45 17 25$' "$replay" || fail "the replay lacks the kept keys: $(head "$replay")"
verdict=$(cd "$build_dir" && "$exe" --verify "$replay") || fail "the replay is not valid: $verdict"
case $verdict in
  *'"valid":true'*'"name":"Q<b>"'*'"phases_cleared":6'*'"assisted":true'*) ;;
  *) fail "unexpected verdict: $verdict" ;;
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
echo "window_game_replay_test: $(basename "$replay") is valid ($verdict) and replays to the window's trace"
