// The player's keys, gamepads and touch buttons, handed to the program by their positions; a replay watched
// takes the keys as the viewer's (pause, speed, seeking), none reaching the game.
import { wake_audio } from './sound.js';

const TOUCH_PAD = 16;  // the touch buttons count as one more gamepad
const STICK_RANGE = 32767;
const PAD_BUTTONS = [[14, 0], [15, 1], [0, 2], [9, 3], [8, 4]];  // standard mapping -> left, right, south, Start, Back

// KeyboardEvent.code -> the key's position (USB HID usage), as the window host's scancodes are.
const USAGE_OF_CODE = (() => {
  const table = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56,
    CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74, PageUp: 75, Delete: 76,
    End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumLock: 83,
    NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98,
    NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101, ControlLeft: 224, ShiftLeft: 225, AltLeft: 226,
    MetaLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  };
  for (let i = 0; i < 26; ++i) table['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) table['Digit' + i] = 29 + i;
  table.Digit0 = 39;
  for (let i = 1; i <= 10; ++i) table['F' + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) table['Numpad' + i] = 88 + i;
  return table;
})();

let program = null;   // the program's calls, once it runs
let watching = false;
let page_keys = null;  // {mute(), fullscreen()}: what Alt+M and Alt+Enter do on the page
const pads = new Map();  // index -> {buttons: [...], x}

// The program's side of the keys, for the touch typing too: nothing before the program runs.
export const game_keys = {
  key: (usage, down) => { if (program) program.key(usage, down); },
  text: (character) => { if (program) program.text(character); },
};

function on_key(event, down) {
  wake_audio();
  const usage = USAGE_OF_CODE[event.code];
  if (!usage || !program || event.metaKey) return;
  event.preventDefault();
  if (watching && !(down && event.altKey)) {
    if (down && !event.repeat) program.key(usage, true);
    return;
  }
  if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter' || event.code === 'KeyM')) {
    if (!event.repeat) (event.code === 'KeyM' ? page_keys.mute : page_keys.fullscreen)();
    program.key_kept(usage);
    return;
  }
  program.key(usage, down);
  if (down && [...event.key].length === 1 && !event.ctrlKey && !event.altKey) program.text(event.key);
}

export function focus_lost() {
  if (program) program.focus_lost();
}

// The gamepads as they are now: what changed since the last look reaches the program.
export function poll_pads() {
  if (!program || !navigator.getGamepads) return;
  const seen = new Set();
  for (const pad of navigator.getGamepads()) {
    if (!pad) continue;
    seen.add(pad.index);
    const before = pads.get(pad.index) || { buttons: [false, false, false, false, false], x: 0 };
    const now = { buttons: before.buttons.slice(), x: Math.round((pad.axes[0] || 0) * STICK_RANGE) };
    for (const [index, button] of PAD_BUTTONS) {
      const pressed = !!(pad.buttons[index] && pad.buttons[index].pressed);
      if (pressed !== before.buttons[button]) program.pad_button(pad.index, button, pressed);
      now.buttons[button] = pressed;
    }
    if (now.x !== before.x) program.pad_stick(pad.index, now.x);
    pads.set(pad.index, now);
  }
  for (const index of [...pads.keys()]) {
    if (!seen.has(index)) { pads.delete(index); program.pad_gone(index); }
  }
}

// The touch buttons press the touch pad's buttons or the menu's digits.
function set_up_touch_buttons() {
  for (const button of document.querySelectorAll('#touch button[data-pad], #touch button[data-usage]')) {
    const press = (down) => {
      if (!program) return;
      if (button.dataset.pad !== undefined) {
        program.pad_button(TOUCH_PAD, Number(button.dataset.pad), down);
      } else {
        game_keys.key(Number(button.dataset.usage), down);
        if (down) game_keys.text(button.dataset.char);
      }
      button.classList.toggle('held', down);
    };
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      wake_audio();
      button.setPointerCapture(event.pointerId);
      press(true);
    });
    for (const end of ['pointerup', 'pointercancel']) {
      button.addEventListener(end, (event) => {
        event.preventDefault();
        if (button.classList.contains('held')) press(false);
      });
    }
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }
}

// Listens to the keys and the touch buttons; `keys` says what Alt+M and Alt+Enter do, `replay_watched` whether
// the keys are the viewer's.
export function set_up_input(keys, replay_watched) {
  page_keys = keys;
  watching = replay_watched;
  window.addEventListener('keydown', (event) => on_key(event, true));
  window.addEventListener('keyup', (event) => on_key(event, false));
  window.addEventListener('blur', focus_lost);
  set_up_touch_buttons();
}

// The program runs: the keys reach it from now on.
export function connect_input(calls) { program = calls; }
