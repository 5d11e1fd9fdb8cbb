// The page around the game: it starts the program with the page's side of it, lays out the picture and the
// buttons, follows what the program waits for, and keeps the page for play offline.
import { on_first_picture_shown, place_picture, show_frame } from './drawing.js';
import { download } from './common.js';
import { game_started, keep_game, set_up_games } from './games.js';
import { start_program, script_path } from './bridge.js';
import { install_hook } from './hook.js';
import { connect_input, focus_lost, game_keys, poll_pads, set_up_input } from './input.js';
import { STORAGE_KEY, code as language, offer_choice } from './language.js';
import { lay_out as arrange, touch_places, place_element } from './layout.js';
import { report, show_note } from './notes.js';
import { follow_at_turns, sleep_until, yield_now } from './pacing.js';
import { play_samples, set_volume, start_audio, toggle_mute, wake_audio } from './sound.js';
import { lock_records, store, stored, unlock_records } from './storage.js';
import { apply_texts, text } from './texts.js';
import { attach as attach_typing } from './typing.js';
import { connect_watching, bar_height, follow_watch, live_id, live_moved, set_up_watching, watch, watched_url }
  from './watching.js';
import { offer_game, world } from './world.js';
import { daily_note, daily_wanted, follow_menu, offer_daily, todays_game } from './daily.js';
import { follow_live, game_progress, live_game_started } from './live.js';

const query = new URLSearchParams(location.search);
const fast = query.get('fast') === '1';
const watching = watched_url !== null || live_id !== null;
const LIVE_SCRIPT = 'live.replay';  // a live game's replay so far, in the program's files
// A live game watched: its keys come after the program has started, and until it can take them.
const live = { backlog: '', until: 0, text: '' };
let daily = null;  // the game of the day played, {date, random_state}
// What the page knows of the run, for the test hook too.
const run = { program: null, done: false, status: null, input: 'play', paused: false, ended };
let touch_wanted = query.get('touch') === '1' || navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
const typing = attach_typing(document.getElementById('name-field'), document.getElementById('name-done'), game_keys);

// The picture as large as fits, the bar and the note beside it, the touch buttons of what the program waits for.
function lay_out() {
  const bar = document.getElementById('bar');
  const bar_buttons = [...bar.children].filter((button) => !button.hidden).length;
  // A replay watched has the watch bar's controls, not the game's.
  const touch_shown = touch_wanted && !watching;
  const layout = arrange(window.innerWidth, window.innerHeight - bar_height(), touch_shown, bar_buttons);
  bar.classList.toggle('vertical', layout.bar.vertical);
  place_element(bar, layout.bar);
  place_element(document.getElementById('note'), layout.note);
  const buttons = document.getElementById('touch');
  buttons.hidden = !touch_shown;
  const send = document.getElementById('world-send');  // a world table's offer to send the game just played
  if (send && send.parentElement === document.body) place_element(send, layout.note);
  if (touch_shown) {
    const places = touch_places(layout, run.input);
    for (const element of buttons.children) {
      const box = places[element.id];
      element.hidden = !box;
      if (box) place_element(element, box);
    }
  }
  place_picture(layout.picture);
}

// What the program waits for and its pause, looked at each turn: the touch buttons and the note follow them.
function follow_input(frame) {
  if (!run.program) return;
  if (frame) poll_pads();
  if (watching) { follow_watch(); return; }
  const paused = run.program.paused();
  if (paused !== run.paused) {
    run.paused = paused;
    show_note(text(paused ? 'paused' : 'playing'), paused);
  }
  const input = run.program.input();
  follow_menu(input === 'menu');
  if (input === run.input) return;
  const was = run.input;
  run.input = input;
  if (input === 'text') {
    typing.begin();
    if (touch_wanted) document.getElementById('name-field').focus();
  } else if (was === 'text') {
    document.getElementById('name-field').blur();
  }
  lay_out();
}

// Kept for play without a network, where the browser allows it (not on file: pages); asked once the title is
// up, so that the copy's downloads do not slow the start.
function keep_for_offline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext || fast) return;
  navigator.serviceWorker.register('service-worker.js').catch((e) => console.warn('rebote: no offline copy: ' + e.message));
}

function toggle_fullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else document.documentElement.requestFullscreen().catch((e) => report(text('no_fullscreen', e.message)));
}

function mute() {
  const muted = toggle_mute();
  const button = document.getElementById('mute');
  button.dataset.title = muted ? 'unmute' : 'mute';
  button.classList.toggle('muted', muted);
  apply_texts(button.parentElement);
  show_note(text(muted ? 'muted' : 'unmuted'));
}

// Help: the controls, the volume, the replay, the kept games, a replay file to watch, the language.
function set_up_help() {
  const help = document.getElementById('help');
  const open = (shown) => {
    help.hidden = !shown;
    document.getElementById(shown ? 'help-close' : 'help-open').focus();
  };
  document.getElementById('help-open').addEventListener('click', () => open(help.hidden));
  document.getElementById('help-close').addEventListener('click', () => open(false));
  help.addEventListener('keydown', (event) => {
    event.stopPropagation();  // keys in the panel are the panel's; Esc closes it
    if (event.key === 'Escape') open(false);
  });
  help.addEventListener('keyup', (event) => event.stopPropagation());
  document.getElementById('volume').addEventListener('input', (event) => {
    set_volume(Number(event.target.value));
    show_note(text('volume_now', event.target.value));
  });
  document.getElementById('replay').addEventListener('click',
    () => download('rebote-replay.script', run.program ? run.program.replay() : ''));
  document.getElementById('watch-file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => watch(reader.result);
    reader.onerror = () => report(text('no_replay_read', file.name));
    reader.readAsDataURL(file);
  });
  offer_choice(document.getElementById('language'), (e) => report(text('not_kept', STORAGE_KEY, e.message)));
  set_up_games();
}

// The program has ended (Esc, 5 in the menu, or a fault): the page offers to play again, in the same page, and
// on a world table to send the game just played beside it.
function ended(status) {
  run.status = status;
  run.done = true;
  document.body.classList.add('ended');
  connect_input(null);  // the keys are the page's again: Enter presses the button that has the focus
  if (status !== 0 && !fast) report(text('stopped', status));
  if (watching) return;  // a replay watched has its own end
  document.getElementById('ended-text').textContent = text(status === 0 ? 'ended' : 'ended_fault');
  const send = document.getElementById('world-send');
  if (send && !send.hidden) document.getElementById('ended-send').appendChild(send);
  document.getElementById('ended').hidden = false;
  document.getElementById('play-again').focus();
}

// A new run of the program in this page, from its title, as at a first visit without a script.
function play_again() {
  const send = document.getElementById('world-send');
  if (send) document.body.appendChild(send);
  document.getElementById('ended').hidden = true;
  document.body.classList.remove('ended');
  document.getElementById('messages').replaceChildren();
  Object.assign(run, { program: null, done: false, status: null, input: 'play', paused: false });
  start(null, true);
}

// ---- start ----
function script_url() { return watching ? watched_url : query.get('script'); }

// The script keeps its own name in the program's files, so that what is said about it names it; one handed
// over in the page's address (a chosen file, a kept game) is the replay.
function script_name() {
  if (live_id !== null) return LIVE_SCRIPT;
  const url = script_url();
  const name = /^(data|blob):/.test(url) ? 'replay' : url.split('/').pop().replace(/[^A-Za-z0-9._-]/g, '_');
  return name || 'script';
}

// The command line of a run with `script` (null: none); `again`: a run after the first, as a player's, with none
// of the test hook's end.
function arguments_for(sample_rate, script, again) {
  const args = ['--sample-rate', String(sample_rate)];
  if (fast && !again) args.push('--fast');
  for (const name of again ? ['volume'] : ['ticks', 'volume']) {
    if (query.get(name) !== null) args.push('--' + name, query.get(name));
  }
  if (query.get('mute') === '1') args.push('--mute');
  if (daily) args.push('--random-state', String(daily.random_state));
  if (script !== null && watching) args.push('--watch', script_path(script.name));
  else if (script !== null) args.push('--script', script_path(script.name));
  args.push('--language', language);
  return args;
}

// The script's bytes as they are (no decoding), so that what the program says of them matches the file.
async function fetch_script() {
  if (live_id !== null) return live_script();
  const url = script_url();
  if (url === null) return null;
  if (url === '') throw new Error(text(watching ? 'no_replay_named' : 'no_script_named'));
  const response = await fetch(url);
  if (!response.ok) throw new Error(text('no_script', url, response.status));
  return { name: script_name(), bytes: new Uint8Array(await response.arrayBuffer()) };
}

// A live game's replay as its stream first gives it; what follows goes to the program as it comes.
function live_script() {
  return new Promise((resolve, reject) => {
    const started = (replay_text, until) => {
      Object.assign(live, { text: replay_text, until });
      show_note(text('live_watching'));
      resolve({ name: LIVE_SCRIPT, bytes: new TextEncoder().encode(replay_text) });
    };
    const more = (lines, until, replay_text) => {
      Object.assign(live, { text: replay_text, until });
      live_moved(until, replay_text);
      if (!run.program) {
        live.backlog += lines;
        return;
      }
      run.program.write_script(LIVE_SCRIPT, replay_text);
      run.program.watch_more(lines, until);
    };
    const over = (finished) => show_note(text(finished ? 'live_over' : 'live_cut'), true);
    const source = follow_live(live_id, started, more, over);
    source.addEventListener('error', () => {
      if (source.readyState === EventSource.CLOSED && live.text === '') reject(new Error(text('no_live')));
    });
  });
}

// The game of the day's state, asked of the board before the program starts.
async function prepare() {
  if (daily_wanted) {
    daily = await todays_game();
    show_note(daily_note(daily.date), true);
  }
  return fetch_script();
}

// What the program calls on the page (page.cpp).
const page_side = {
  show_frame, play_samples, sleep_until, yield_now, stored, store, report, ended, lock_records, unlock_records,
  game_started: () => { game_started(); live_game_started(); },
  game_progress,
  game_finished: (replay) => { keep_game(replay); offer_game(replay); },
  now: () => performance.now(),
};

// Starts the program with `script` (null: none); `again` after the first run.
function start(script, again = false) {
  if (watching) set_up_watching(new TextDecoder().decode(script.bytes), live.until);
  lay_out();
  start_program(arguments_for(start_audio(fast && !again), script, again), script, page_side, {
    ready: (program) => {
      run.program = program;
      if (live_id !== null) {
        program.write_script(LIVE_SCRIPT, live.text);  // the program reads it whole as it starts
        program.watch_more('', live.until);
        live.backlog = '';
      }
      connect_input(program);
      connect_watching(program);
      lay_out();
    },
    printed: (line) => console.log(line),
    complained: (line) => { console.error(line); if (line.trim() !== '') report(line); },
    aborted: (what) => { report(text('stopped_by', what)); ended(1); },
  });
}

apply_texts(document);  // in the page's language
on_first_picture_shown(keep_for_offline);
install_hook(run, page_side);
set_up_input({ mute, fullscreen: toggle_fullscreen }, watching);
follow_at_turns(follow_input);
window.addEventListener('touchstart', () => {
  if (!touch_wanted) { touch_wanted = true; lay_out(); }
}, { passive: true, once: true });
window.addEventListener('resize', lay_out);
document.addEventListener('visibilitychange', () => { if (document.hidden) focus_lost(); });
for (const what of ['pointerdown', 'click']) window.addEventListener(what, wake_audio);
document.getElementById('fullscreen').addEventListener('click', toggle_fullscreen);
document.getElementById('mute').addEventListener('click', mute);
document.getElementById('play-again').addEventListener('click', play_again);
for (const button of document.querySelectorAll('#bar button')) button.addEventListener('keydown', (e) => e.preventDefault());
set_up_help();
lay_out();
world.ready.then(lay_out);  // a world table adds its button to the bar
offer_daily(world.ready);
prepare().then(start, (error) => { report(error.message); ended(2); });
