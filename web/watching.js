// A replay watched in the page (?watch=URL): the bar under the picture follows where it stands (pause, speed,
// position) and its controls speak through the viewer's keys, as the window's do; a drag on the scrub bar seeks.
import { show_note } from './notes.js';
import { apply_texts, text } from './texts.js';

const TICKS_A_SECOND = 1193182 / 65536;
const MOST_SPEED_STEPS = 8;
const WATCH_USAGE = { pause: 44, faster: 82, slower: 81 };

// The replay watched, if the page is watching one; the live game watched as it is played, if it is one.
export const watched_url = new URLSearchParams(location.search).get('watch');
export const live_id = new URLSearchParams(location.search).get('live');
// Whether it is one, paused, its speed, where it stands and how long it runs, in ticks; for a live game, the
// tick its keys are known up to (null once it is over).
export const state = { on: watched_url !== null || live_id !== null, paused: false, speed: 1, tick: 0, length: 0,
                       seek_to: null, live: live_id !== null, live_until: null };
const bar = document.getElementById('watch-bar');
const scrub = document.getElementById('watch-scrub');
let program = null;
let scrubbing = false;
let joined = false;  // a live game watched has been joined where its player stands
const JOIN_SLACK_TICKS = 9;  // half a second: nearer than that to the live edge is live

// Watches the replay at `url` (a data: URL too): the page again, playing it.
export function watch(url) {
  const next = new URL(location.href);
  next.search = '';
  next.searchParams.set('watch', url);
  location.assign(next.toString());
}

// The replay of `replay_text` as a data: URL.
export function watch_text(replay_text) {
  let binary = '';
  for (const byte of new TextEncoder().encode(replay_text)) binary += String.fromCharCode(byte);
  watch('data:text/plain;base64,' + btoa(binary));
}

// The room the bar takes below all, in CSS pixels.
export function bar_height() { return state.on ? bar.offsetHeight : 0; }

// A replay watched goes at once to `tick`, as the scrub bar does.
export function seek(tick) {
  if (program && state.on) program.seek(Math.max(0, Math.round(tick)));
}

// The replay's length: the tick of its last key.
function replay_length(replay_text) {
  let last = 0;
  for (const line of replay_text.split('\n')) {
    const tick = /^\s*(\d+)\s/.exec(line);
    if (tick) last = Math.max(last, Number(tick[1]));
  }
  return last;
}

function seconds_shown(ticks) {
  const seconds = Math.floor(ticks / TICKS_A_SECOND);
  return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
}

// Where the replay stands now, on the bar and in `state`.
export function follow_watch() {
  if (!program) return;
  const now = program.watch_state();
  const was = { paused: state.paused, speed: state.speed };
  Object.assign(state, now, { tick: program.tick() });
  // The page took a moment to start: the watcher joins the game at its live edge, once.
  if (state.live && !joined && state.tick > 0 && state.seek_to === null) {
    joined = true;
    if (state.live_until !== null && state.tick + JOIN_SLACK_TICKS < state.live_until) seek(state.live_until);
  }
  if (was.paused !== state.paused || was.speed !== state.speed) {
    show_note(text(state.paused ? 'watch_paused' : 'watch_speed', state.speed), state.paused);
  }
  const pause = document.getElementById('watch-pause');
  pause.textContent = state.paused ? '\u25B6' : '\u275A\u275A';
  pause.dataset.title = state.paused ? 'watch_play' : 'watch_pause';
  apply_texts(bar);
  document.getElementById('watch-speed').value = String(state.speed);
  const at = state.seek_to !== null ? state.seek_to : state.tick;
  if (!scrubbing) scrub.value = String(Math.min(at, state.length));
  document.getElementById('watch-time').textContent = seconds_shown(at) + ' / ' + seconds_shown(state.length);
}

// A live game watched has its keys known up to `until` (-1: all of them, the game being over): the bar's end.
export function live_moved(until, replay_text) {
  state.live_until = until >= 0 ? until : null;
  state.length = until >= 0 ? until : replay_length(replay_text);
  scrub.max = String(Math.max(1, state.length));
  document.getElementById('watch-live').hidden = state.live_until === null;
}

// Shows the bar for the replay `replay_text` (for a live game, known up to `live_until`).
export function set_up_watching(replay_text, live_until) {
  bar.hidden = false;
  document.body.classList.add('watching');
  state.length = replay_length(replay_text);
  scrub.max = String(Math.max(1, state.length));
  if (state.live) {
    live_moved(live_until, replay_text);
    const back = document.getElementById('watch-live');
    back.addEventListener('click', () => { if (state.live_until !== null) seek(state.live_until); });
    back.addEventListener('keydown', (event) => event.preventDefault());
  }
  const press = (usage) => { if (program) program.key(usage, true); };
  document.getElementById('watch-pause').addEventListener('click', () => press(WATCH_USAGE.pause));
  document.getElementById('watch-speed').addEventListener('change', (event) => {
    const wanted = Number(event.target.value);
    for (let i = 0; i < MOST_SPEED_STEPS && program && state.speed !== wanted; ++i) {
      press(state.speed < wanted ? WATCH_USAGE.faster : WATCH_USAGE.slower);
      follow_watch();
    }
  });
  scrub.addEventListener('input', () => { scrubbing = true; seek(Number(scrub.value)); });
  scrub.addEventListener('change', () => { scrubbing = false; });
  // The speed list and the scrub bar take their own keys; the button leaves them to the viewer's shortcuts.
  for (const control of bar.querySelectorAll('select, input')) {
    control.addEventListener('keydown', (event) => event.stopPropagation());
  }
  document.getElementById('watch-pause').addEventListener('keydown', (event) => event.preventDefault());
}

// The program runs: the bar speaks to it from now on.
export function connect_watching(calls) { program = calls; }
