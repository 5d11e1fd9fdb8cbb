#!/usr/bin/env bash
# Every key of the keyboard, pressed in the window, replays as it was taken: under Xvfb real X key presses of every
# key (the keypad with Num Lock on and off, the function keys, the grey block, the modifiers alone) go into the
# menu and into the name entry, whose name is then ended with the keypad's Enter. The kept replay verifies with
# that name and plays headless to the window's trace up to the menu after the game, and the session's record to
# the whole of it.
# Usage: bash tests/window_every_key_test.sh BUILD/rebote SOURCE_DIR   (CTest runs it so)
# Needs: xvfb, xdotool, python3.
set -uo pipefail

exe=$(realpath "$1")
source_dir=$2
build_dir=$(dirname "$exe")
deadline=60        # seconds any one step may take on a busy machine
key_delay_ms=150   # between keys: about two clock ticks, so the window's key queue never drops one

script_name=window_every_key_test
# shellcheck source=tests/window_x11.sh
source "$source_dir/tests/window_x11.sh"
need_tools "xvfb xdotool python3" Xvfb xdotool python3
start_work

# Keys that type in the name entry without ending or clearing it, and that the menu takes for no choice.
every_key=(
  6 7 8 9 0 minus equal BackSpace Tab q w e r t y u i o p bracketleft bracketright
  Control_L a s d f g h j k l semicolon apostrophe grave Shift_L backslash less z x c v b n m comma period slash
  Shift_R Alt_L space Control_R Caps_Lock Caps_Lock
  F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Print Scroll_Lock Scroll_Lock
  Insert Home Prior Delete End Next Up Left Down Right
  KP_Home KP_Up KP_Prior KP_Left KP_Begin KP_Right KP_End KP_Down KP_Next KP_Insert KP_Delete
  Num_Lock KP_7 KP_8 KP_9 KP_4 KP_5 KP_6 KP_1 KP_2 KP_3 KP_0 KP_Decimal Num_Lock
  KP_Divide KP_Multiply KP_Subtract KP_Add
)
menu_only=(Return KP_Enter)  # they would end the name entry
name_keys=(R a KP_7 KP_Subtract x)
name='Ra7-x'

# wait_for WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds, or fails after the deadline.
wait_for() {
  local what=$1
  shift
  for _ in $(seq $((deadline * 10))); do
    "$@" && return
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while waiting for $what: $(cat "$work/session.err")"
    sleep 0.1
  done
  fail "no $what within $deadline s; the trace ends in $(last_screen "$work/window.trace")"
}

# screens_entered SCREEN N: the trace has entered SCREEN at least N times.
screens_entered() {
  [ "$(grep -c "\"screen\":\"$1\"" "$work/window.trace")" -ge "$2" ]
}

# press_until WHAT KEY COMMAND...: taps KEY, and again every two seconds, until COMMAND succeeds.
press_until() {
  local what=$1 key=$2
  shift 2
  for _ in $(seq $((deadline / 2))); do
    xdotool key "$key"
    for _ in $(seq 20); do
      "$@" && return
      sleep 0.1
    done
  done
  fail "no $what within $deadline s of pressing $key"
}

type_keys() {
  xdotool key --delay "$key_delay_ms" "$@"
}

kept_replay() {
  compgen -G "$XDG_DATA_HOME/rebote/replays/*.replay" >/dev/null
}

start_xvfb
start_game session --trace "$work/window.trace" --record "$work/session.keys"
focus_window session
wait_for "main menu" screens_entered MAIN_MENU 1
type_keys "${every_key[@]}" "${menu_only[@]}"
xdotool keydown 1
wait_for "game" screens_entered START_PHASE 1
xdotool keyup 1
# The six phases cleared with Ctrl and keypad minus, then the congratulations and the name entry.
xdotool keydown Control_L keydown KP_Subtract
wait_for "congratulations" screens_entered ENHORABUENA 1
xdotool keyup KP_Subtract keyup Control_L
press_until "name entry" a screens_entered GAME_END 1
type_keys "${every_key[@]}"
type_keys Escape "${name_keys[@]}" KP_Enter
press_until "menu after the game" q screens_entered MAIN_MENU 2
wait_for "kept replay" kept_replay
type_keys "${every_key[@]}" "${menu_only[@]}"
xdotool keydown 5
expect_end session "5 in the menu" "$deadline"

for key in kpenter kp7 home f12 printscreen numlock; do
  grep -Eq " (down|up) $key\$" "$work/session.keys" || fail "no $key in the record: $(cat "$work/session.keys")"
done
replays=("$XDG_DATA_HOME"/rebote/replays/*.replay)
[ "${#replays[@]}" = 1 ] || fail "not one replay kept: ${replays[*]}"
replay=${replays[0]}
grep -q ' down kpenter$' "$replay" || fail "the kept replay has no keypad Enter: $(cat "$replay")"
verdict=$(cd "$build_dir" && "$exe" --verify "$replay") || fail "the replay is not valid: $verdict"
case $verdict in
  *'"valid":true'*"\"name\":\"$name\""*) ;;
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
  fail "the headless replay of the kept game failed"
python3 - "$work/window.trace" "$menu_tick" >"$work/window_until_menu.trace" <<'PYTHON'
import json, sys
for line in open(sys.argv[1]):
    if json.loads(line)["tick"] <= int(sys.argv[2]):
        sys.stdout.write(line)
PYTHON
cmp "$work/window_until_menu.trace" "$work/replay.trace" || fail "the kept replay's trace differs from the window's"
last_tick=$(sed -n 's/^{"tick":\([0-9]*\).*/\1/p' "$work/window.trace" | tail -1)
(cd "$build_dir" && "$exe" --headless --script "$work/session.keys" --trace "$work/session.trace" \
  --ticks $((last_tick + 100))) || fail "the headless replay of the session failed"
cmp "$work/window.trace" "$work/session.trace" || fail "the session record's trace differs from the window's"
echo "window_every_key_test: $(grep -vc '^#' "$work/session.keys") key events; $(basename "$replay") is valid" \
  "with the name $name and replays to the window's trace, as the session's record does"
