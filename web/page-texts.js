// Every text the page itself shows, by id, one table per language; the page takes the first language it has.
'use strict';

const REBOTE_TEXTS = {
  en: {
    fullscreen: 'Fullscreen (Alt+Enter)',
    mute: 'Mute (Alt+M)',
    unmute: 'Unmute (Alt+M)',
    help: 'Help: the controls',
    close: 'Close',
    volume: 'Volume',
    replay: 'Download replay',
    replay_about: 'The keys of this visit as a script that rebote --headless --script FILE plays to the same trace.',
    games_choose: 'Download a game',
    games_about: 'The last games, each a replay for rebote --verify, --watch or --headless --script',
    start: 'press a key or touch to play',
    help_title: 'How to play',
    help_goal: 'Help the rubber ball climb six screens. Jump up through the holes that travel along the floors; ' +
      'at the top the next screen begins. Keep away from the sharp objects, and do not jump into a floor: ' +
      'the ball is knocked out for a moment.',
    help_keyboard_title: 'Keyboard',
    help_keyboard: 'Menu: 1 play, 2 choose the keys, 3 instructions, 4 high scores, 5 or Esc quit. ' +
      'In play: left and right arrows move, space jumps, F1 pauses, Esc ends the game (or the keys chosen ' +
      'with 2). Alt+Enter fullscreen, Alt+M mute.',
    help_pad_title: 'Gamepad',
    help_pad: 'D-pad or left stick moves, the south button (A) jumps, Start pauses. In the menu and on the ' +
      'screens that wait for a key, A or Start goes on; Start ends a name. Back is Esc in the menus and on ' +
      'those screens; in play hold it for a second to end the game.',
    help_touch_title: 'Touch',
    help_touch: '\u25C0 \u25B6 move, \u25B2 jumps, \u275A\u275A pauses, Esc ends the game (hold it for a second ' +
      'in play). In the menu the number buttons choose. For a new record, tap the name field, type up to ' +
      '8 letters and touch Done.',
    help_watch_title: 'Watching a replay',
    help_watch: 'Choose a replay file or one of the last games below to watch it: the bar under the picture ' +
      'pauses, sets the speed from 0.5x to 8x and seeks as its position is dragged. Keys: Space or P pauses, ' +
      'Up and Down change the speed, Left and Right seek ten seconds, Home goes to the start. Watching keeps ' +
      'nothing.',
    help_offline: 'Once loaded the page plays without a network, and can be added to the home screen.',
    menu_digit: 'Menu choice',
    touch_left: 'Left',
    touch_right: 'Right',
    touch_jump: 'Jump',
    touch_pause: 'Pause',
    touch_esc: 'Esc',
    name_label: 'Your name',
    name_placeholder: 'tap to type',
    name_done: 'Done',
    paused: 'Paused',
    playing: 'Playing',
    muted: 'Sound off',
    unmuted: 'Sound on',
    ended: 'The game has ended. Reload the page to play again.',
    stopped: 'The game stopped (status {0}).',
    stopped_by: 'The game stopped: {0}',
    no_fullscreen: 'No fullscreen: {0}',
    no_program: 'Cannot load rebote.js',
    no_storage: 'The browser keeps no data for this page ({0})',
    not_kept: 'Could not keep {0} ({1})',
    no_script: 'Cannot read the script {0}: {1}',
    no_script_named: '?script= names no script',
    no_replay_named: '?watch= names no replay',
    no_replay_read: 'Cannot read the replay {0}',
    watch_file: 'Watch a replay file',
    watch_file_about: 'A replay (a kept game, or one from rebote\'s replays folder) played with pause, speeds ' +
      'and seeking; watching keeps nothing',
    games_watch: 'Watch a game',
    watch_pause: 'Pause (Space)',
    watch_play: 'Play (Space)',
    watch_speed_about: 'Speed (Up and Down)',
    watch_scrub: 'Position in the game (Left and Right seek ten seconds, Home the start)',
    watch_paused: 'Watching, paused',
    watch_speed: 'Watching at {0}x',
  },
};

// The language the page speaks: the first of the browser's that has a table, else English.
function rebote_language() {
  for (const wanted of navigator.languages || [navigator.language || 'en']) {
    const base = String(wanted).toLowerCase().split('-')[0];
    if (REBOTE_TEXTS[base]) return base;
  }
  return 'en';
}

// The text `id` in the page's language, {0}, {1}... replaced by the values given.
function rebote_text(id, ...values) {
  const table = REBOTE_TEXTS[document.documentElement.lang] || REBOTE_TEXTS.en;
  const text = table[id] !== undefined ? table[id] : REBOTE_TEXTS.en[id];
  return String(text).replace(/\{(\d+)\}/g, (all, n) => (values[n] !== undefined ? String(values[n]) : all));
}

// Puts the texts into the page: an element's data-text its content, data-title its title (and its label when it
// shows only a sign),
// data-placeholder its placeholder.
function rebote_apply_texts(root) {
  for (const element of root.querySelectorAll('[data-text]')) element.textContent = rebote_text(element.dataset.text);
  for (const element of root.querySelectorAll('[data-title]')) {
    element.title = rebote_text(element.dataset.title);
    if (element.dataset.text === undefined) element.setAttribute('aria-label', element.title);
  }
  for (const element of root.querySelectorAll('[data-placeholder]')) {
    element.placeholder = rebote_text(element.dataset.placeholder);
  }
}
