// A replay watched in the page (?watch=URL): the bar under the picture follows where it stands (pause, speed,
// position) and its controls speak through the viewer's keys, as the window's do; a drag on the scrub bar seeks.
import { show_note } from './notes.js';
import { apply_texts, text } from './texts.js';

const TICKS_A_SECOND = 1193182 / 65536;
const MOST_SPEED_STEPS = 8;
const WATCH_USAGE = { pause: 44, faster: 82, slower: 81 };

const query = new URLSearchParams(location.search);
// The replay watched, if the page is watching one; the live game watched as it is played (?live=ID), if it is one.
export const watched_url = query.get('watch');
export const live_id = query.get('live');
// Whether it is one, paused, its speed, where it stands and how long it runs, in ticks, and whether it has
// reached its end (held there on its last picture until a seek back); for a live game, the tick its keys are
// known up to (null once it is over).
export const state = { on: watched_url !== null || live_id !== null, paused: false, speed: 1, tick: 0, length: 0,
                       seek_to: null, ended: false, live: live_id !== null, live_until: null };
// Whose game it is, as the page that sent the viewer here knew it: ?watch_name=, ?watch_score=, ?watch_date=.
const about = { name: query.get('watch_name'), score: query.get('watch_score'), date: query.get('watch_date') };
const fast = query.get('fast') === '1';
const bar = document.getElementById('watch-bar');
const scrub = document.getElementById('watch-scrub');
let program = null;
let scrubbing = false;
let joined = false;  // a live game watched has been joined where its player stands
const JOIN_SLACK_TICKS = 9;  // half a second: nearer than that to the live edge is live

// Watches the replay at `url` (a data: URL too): the page again, playing it. `whose` ({name, score, date}, each
// optional) says whose game it is on the bar.
export function watch(url, whose) {
  const next = new URL(location.href);
  next.search = '';
  next.searchParams.set('watch', url);
  for (const [key, value] of Object.entries(whose || {})) {
    if (value !== undefined && value !== null && value !== '') next.searchParams.set('watch_' + key, String(value));
  }
  location.assign(next.toString());
}

// The replay of `replay_text` as a data: URL.
export function watch_text(replay_text, whose) {
  let binary = '';
  for (const byte of new TextEncoder().encode(replay_text)) binary += String.fromCharCode(byte);
  watch('data:text/plain;base64,' + btoa(binary), whose);
}

// Back to the page's title, watching nothing.
export function stop_watching() {
  const next = new URL(location.href);
  next.search = '';
  location.assign(next.toString());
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

// The replay at its end holds its last picture (paused, said on the bar); a seek back plays it again.
function follow_end(press) {
  if (state.live_until !== null) return;  // a live game waits at its edge for more, it has not ended
  const at_end = state.seek_to === null && state.tick >= state.length && state.length > 0;
  if (at_end && !state.ended) {
    state.ended = true;
    if (!state.paused && !fast) press(WATCH_USAGE.pause);
  } else if (!at_end && state.ended && state.seek_to !== null) {
    state.ended = false;
    if (state.paused) press(WATCH_USAGE.pause);
  }
}

// Where the replay stands now, on the bar and in `state`; its position never past its length.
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
  follow_end((usage) => program.key(usage, true));
  if (!state.ended && (was.paused !== state.paused || was.speed !== state.speed)) {
    show_note(text(state.paused ? 'watch_paused' : 'watch_speed', state.speed), state.paused);
  }
  const pause = document.getElementById('watch-pause');
  pause.classList.toggle('paused', state.paused);
  pause.dataset.title = state.paused ? 'watch_play' : 'watch_pause';
  apply_texts(bar);
  document.getElementById('watch-speed').value = String(state.speed);
  const at = Math.min(state.seek_to !== null ? state.seek_to : state.tick, state.length);
  if (!scrubbing) scrub.value = String(at);
  document.getElementById('watch-time').textContent = state.ended
    ? text('watch_end', seconds_shown(state.length))
    : seconds_shown(at) + ' / ' + seconds_shown(state.length);
}

// Whose game it is, as far as the page was told: name, score, date.
function about_text() {
  const parts = [];
  if (about.name) parts.push(about.name);
  if (about.score) parts.push(text('watch_score', about.score));
  if (about.date) parts.push(about.date.slice(0, 10));
  return parts.join(' \u00B7 ');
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
  const whose = document.getElementById('watch-about');
  whose.textContent = about_text();  // text, never markup
  whose.title = whose.textContent;
  document.getElementById('watch-stop').addEventListener('click', stop_watching);
  state.length = replay_length(replay_text);
  scrub.max = String(Math.max(1, state.length));
  if (state.live) {
    live_moved(live_until, replay_text);
    document.getElementById('watch-live').addEventListener('click', () => {
      if (state.live_until !== null) seek(state.live_until);
    });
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
  for (const button of bar.querySelectorAll('button')) {
    button.addEventListener('keydown', (event) => event.preventDefault());
  }
  // At the end, Esc stops watching (as closing the window ends --watch); Home plays the replay again.
  window.addEventListener('keydown', (event) => { if (event.key === 'Escape' && state.ended) stop_watching(); });
}

// The program runs: the bar speaks to it from now on.
export function connect_watching(calls) { program = calls; }
