// Games as they are played, when a rebote-board serves the page: the game in play sent to it in small batches
// about once a second after its start token, and a game of someone else's watched live (?live=ID) from its
// stream of keys, a little behind its player, with the watch bar's pause and a way back to live.
import { API, ask_board } from './board.js';
import { current_token } from './games.js';

const TICKS_A_SECOND = 1193182 / 65536;
// A watcher stays this far behind the last moment its player's batch told, so that it plays on smoothly
// between batches (sent once a second): about two seconds behind the player in all.
export const LIVE_DELAY_TICKS = Math.round(1.5 * TICKS_A_SECOND);
const BATCH_WAIT_MS = 10000;

// The game in play as it goes live: what the board holds of its replay, the latest told, one batch at a time.
const sending = { replay: '', tick: 0, sent: 0, sent_tick: 0, busy: false, off: false };

// A game has started: nothing of it has gone yet.
export function live_game_started() {
  Object.assign(sending, { replay: '', tick: 0, sent: 0, sent_tick: 0, busy: false, off: false });
}

// The game in play so far (about once a second, from the program): what the board does not hold yet goes to
// it once the game's start token has come, with the tick the game has reached (also when no key came, so that
// its watchers keep up); a game the board stops following is sent no more.
export function game_progress(replay, tick) {
  sending.replay = replay;
  sending.tick = tick;
  send_next();
}

async function send_next() {
  const token = current_token();
  if (sending.busy || sending.off || !token) return;
  if (sending.sent >= sending.replay.length && sending.sent_tick >= sending.tick) return;
  sending.busy = true;
  const offset = sending.sent;
  const tick = sending.tick;
  const batch = sending.replay.slice(offset);
  const asked = new AbortController();
  const give_up = setTimeout(() => asked.abort(), BATCH_WAIT_MS);
  try {
    const { status, body } = await ask_board(API.live, {
      method: 'POST',
      signal: asked.signal,
      headers: { 'Content-Type': 'text/plain', 'X-Rebote-Token': token, 'X-Rebote-Offset': String(offset),
                 'X-Rebote-Tick': String(tick) },
      body: batch,
    });
    if ((status === 200 || status === 409) && body && Number.isInteger(body.length)) {
      sending.sent = body.length;
      sending.sent_tick = tick;
    }
    else if (status !== 429 && status !== 503) sending.off = true;  // dropped, beyond a bound, or no live games
  } catch (e) {
    // unreachable for now: the next batch tries again
  } finally {
    clearTimeout(give_up);
    sending.busy = false;
  }
}

// The games being played now, as the board lists them (empty when it cannot be asked).
export async function playing_now() {
  const { status, body } = await ask_board(API.live_list);
  return status === 200 && Array.isArray(body.games) ? body.games : [];
}

// Watches the live game `id` in the page: the page again, following it.
export function watch_live(id) {
  const next = new URL(location.href);
  next.search = '';
  next.searchParams.set('live', id);
  location.assign(next.toString());
}

// A live game watched: its stream read as it comes. `started(text)` gets the replay's text once its first
// moment is known; `more(lines, until_tick)` each later part of it, with the tick the watcher may go up to
// (-1 once the game is over and all its keys are there), and `ended(finished)` once the stream is over. The
// browser's event source reconnects by itself after a cut, asking for what follows what it has.
export function follow_live(id, started, more, ended) {
  const source = new EventSource(API.live_game(id));
  let text = '';
  let pending = '';
  let begun = false;
  let last_tick = 0;
  source.addEventListener('keys', (event) => {
    const lines = event.data + '\n';
    text += lines;
    pending += lines;
  });
  source.addEventListener('tick', (event) => {
    last_tick = Number(event.data);
    const until = Math.max(0, last_tick - LIVE_DELAY_TICKS);
    if (!begun) {
      begun = true;
      started(text, until);
    } else {
      more(pending, until, text);
    }
    pending = '';
  });
  // A game finished has all its keys; one the board stopped following waits where its keys end.
  source.addEventListener('end', (event) => {
    source.close();
    const until = event.data === 'finished' ? -1 : last_tick;
    if (!begun) {
      begun = true;
      started(text, until);
    } else {
      more(pending, until, text);
    }
    pending = '';
    ended(event.data === 'finished');
  });
  return source;
}
