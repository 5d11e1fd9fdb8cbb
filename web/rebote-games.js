// The page's last games: each finished game's one-game replay kept in the page's storage, offered for download,
// with the start token a world table serving the page gave as the game started (POST /api/token).
'use strict';
(() => {
  const KEY = 'rebote.games';
  const KEPT = 20;
  const TOKEN_WAIT_MS = 10000;
  let token = null;  // the start token of the game in play, once the board has answered

  function kept() {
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
    const games = kept();
    for (const id of ['games', 'games-watch']) {
      const list = document.getElementById(id);
      if (!list) continue;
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

  // The game watched in the page, handed over in its address: watching keeps nothing.
  function watch(index) {
    const game = kept()[index];
    if (!game || !window.rebote || !window.rebote.watch) return;
    const bytes = new TextEncoder().encode(game.replay);
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    window.rebote.watch('data:text/plain;base64,' + btoa(text));
  }

  function download(index) {
    const game = kept()[index];
    if (!game) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([game.replay], { type: 'text/plain' }));
    link.download = file_name(game.when);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // Asks the board that serves the page, if one does, for the start token of the game that has just started;
  // a page served by no board gets no token and keeps its games all the same.
  function ask_token() {
    token = null;
    if (!window.fetch || location.protocol === 'file:') return;
    const asked = new AbortController();
    const give_up = setTimeout(() => asked.abort(), TOKEN_WAIT_MS);
    const started = Date.now();
    fetch('api/token', { method: 'POST', signal: asked.signal })
      .then((answer) => (answer.ok ? answer.json() : null))
      .then((body) => {
        if (body && typeof body.token === 'string') token = { token: body.token, started };
      })
      .catch(() => {})
      .finally(() => clearTimeout(give_up));
  }

  window.ReboteGames = {
    started: ask_token,
    // Keeps a finished game's replay, the newest first, the last KEPT of them.
    keep(replay) {
      const game = { when: Date.now(), replay };
      if (token) game.token = token.token;
      token = null;
      const games = [game].concat(kept()).slice(0, KEPT);
      try {
        window.localStorage.setItem(KEY, JSON.stringify(games));
      } catch (e) {
        return false;
      }
      show();
      return true;
    },
    list: kept,
  };

  document.addEventListener('DOMContentLoaded', () => {
    show();
    const list = document.getElementById('games');
    if (!list) return;
    list.addEventListener('change', () => {
      if (list.value !== '') download(Number(list.value));
      list.value = '';
    });
    const to_watch = document.getElementById('games-watch');
    to_watch.addEventListener('change', () => {
      if (to_watch.value !== '') watch(Number(to_watch.value));
      to_watch.value = '';
    });
  });
})();
