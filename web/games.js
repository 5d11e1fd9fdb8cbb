// The page's last games: each finished game's one-game replay kept in the page's storage, offered for download
// and to watch, with the start token a world table serving the page gave as the game started.
import { API, ask_board } from './board.js';
import { download } from './common.js';
import { watch_text } from './watching.js';

const KEY = 'rebote.games';
const KEPT = 20;
const TOKEN_WAIT_MS = 10000;
let token = null;  // the start token of the game in play, once the board has answered

// The kept games, the newest first: {when, replay, token?}.
export function kept_games() {
  try {
    const games = JSON.parse(window.localStorage.getItem(KEY) || '[]');
    return Array.isArray(games) ? games.filter((game) => game && typeof game.replay === 'string') : [];
  } catch (e) {
    return [];
  }
}

// The game's file name: the moment it ended, as the window names its kept replays.
function file_name(when) {
  const two = (n) => String(n).padStart(2, '0');
  const d = new Date(when);
  return 'rebote-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + '-' + two(d.getHours()) +
      two(d.getMinutes()) + two(d.getSeconds()) + '.replay';
}

// Both lists, to download a game and to watch one, name the same games.
function show() {
  const games = kept_games();
  for (const id of ['games', 'games-watch']) {
    const list = document.getElementById(id);
    while (list.options.length > 1) list.remove(1);
    games.forEach((game, index) => {
      const option = document.createElement('option');
      option.value = String(index);
      option.textContent = file_name(game.when);  // text, never markup
      list.appendChild(option);
    });
    list.hidden = games.length === 0;
  }
}

// Asks the board that serves the page, if one does, for the start token of the game that has just started;
// a page served by no board gets no token and keeps its games all the same.
export function game_started() {
  token = null;
  if (!window.fetch || location.protocol === 'file:') return;
  const asked = new AbortController();
  const give_up = setTimeout(() => asked.abort(), TOKEN_WAIT_MS);
  const started = Date.now();
  ask_board(API.token, { method: 'POST', signal: asked.signal })
    .then(({ status, body }) => {
      if (status === 200 && body && typeof body.token === 'string') token = { token: body.token, started };
    })
    .catch(() => {})
    .finally(() => clearTimeout(give_up));
}

// The start token of the game in play, once the board has given it; empty before (or without a board).
export function current_token() { return token ? token.token : ''; }

// Keeps a finished game's replay, the newest first, the last KEPT of them; false when the storage refuses.
export function keep_game(replay) {
  const game = { when: Date.now(), replay };
  if (token) game.token = token.token;
  token = null;
  const games = [game].concat(kept_games()).slice(0, KEPT);
  try {
    window.localStorage.setItem(KEY, JSON.stringify(games));
  } catch (e) {
    return false;
  }
  show();
  return true;
}

// The lists in the help panel: a game chosen is downloaded, or watched in the page.
export function set_up_games() {
  show();
  const choose = (id, use) => {
    const list = document.getElementById(id);
    list.addEventListener('change', () => {
      const game = list.value !== '' ? kept_games()[Number(list.value)] : null;
      list.value = '';
      if (game) use(game);
    });
  };
  choose('games', (game) => download(file_name(game.when), game.replay));
  choose('games-watch', (game) => watch_text(game.replay, { date: new Date(game.when).toISOString() }));
}
