// The world table, when a rebote-board serves the page: the opt-in sending of a finished game (with the start
// token the page's kept games hold for it) and its result, and the World view of the best games of each category.
import { API, ask_board } from './board.js';
import { kept_games } from './games.js';
import { page_text } from './language.js';
import { watch } from './watching.js';
import { day_sections, live_section } from './daily.js';

// The world table's texts, in Spanish as page_text() reads them from the catalogs of po/.
const TEXTS = {
  world: page_text('Mundo'),
  world_title: page_text('Tabla mundial'),
  notice: page_text('Una puntuación verificada demuestra que la partida siguió las reglas, no quién la jugó.'),
  unassisted: page_text('Sin ayuda'),
  assisted: page_text('Con ayuda (usó Ctrl+teclado numérico)'),
  send: page_text('Enviar a la tabla mundial'),
  sending: page_text('Enviando…'),
  accepted: (rank) => page_text('En la tabla mundial: n.º {0}', rank),
  refused: (reason) => page_text('Fuera de la tabla mundial: {0}', reason),
  failed: page_text('No se pudo llegar a la tabla mundial'),
  live: page_text('en directo'),
  live_title: page_text('jugada en tiempo real desde su ficha de inicio'),
  live_about: page_text('«en directo»: una partida jugada en tiempo real desde la ficha de inicio que la tabla dio al empezar; las demás solo muestran que sus teclas siguen las reglas.'),
  watch: page_text('Ver'),
  download: page_text('Repetición'),
  close: page_text('Cerrar'),
  none: page_text('Aún no hay partidas'),
  columns: ['#', page_text('Nombre'), page_text('Puntos'), page_text('Fases'), page_text('En directo'),
            page_text('Fecha'), page_text('Repetición')],
};

// A globe, for the World button.
const GLOBE_ICON = '<svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor"' +
  ' stroke-width="2" aria-hidden="true"><circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3 3 15 0 18' +
  'M12 3c-3 3-3 15 0 18"/></svg>';

let board = false;  // whether a board serves this page
let token = '';     // the start token of the game offered
let offered = '';   // the finished game's replay, until sent

function element(tag, attributes, text) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
  if (text !== undefined) made.textContent = text;  // always text: names never become markup
  return made;
}

// The panel for the send button and its result, and the World button in the bar.
function set_up() {
  const style = element('style');
  style.textContent =
    '#world-send { position: fixed; display: flex; gap: 6px; align-items: center; box-sizing: border-box;' +
    ' overflow: hidden; color: #eee; }' +
    '#world-send button { flex: 0 1 auto; min-width: 0; height: 100%; padding: 0 8px; overflow: hidden;' +
    ' white-space: nowrap; text-overflow: ellipsis; }' +
    '#world-result { flex: 1 1 auto; min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }' +
    '#ended #world-send { position: static; width: auto !important; height: auto !important; }' +
    '#ended #world-send button { height: auto; padding: 10px 16px; font-size: 16px; }' +
    '#world-send[hidden], #world[hidden] { display: none; }' +
    '#world { position: fixed; inset: 5vh 5vw; overflow: auto; background: rgba(10,10,10,0.95); color: #ddd;' +
    ' border: 1px solid #555; border-radius: 8px; padding: 0 18px 12px; user-select: text; touch-action: pan-x pan-y; }' +
    '#world .head { position: sticky; top: 0; display: flex; gap: 12px; align-items: center;' +
    ' justify-content: space-between; background: rgba(10,10,10,0.98); padding: 10px 0 6px; }' +
    '#world h2 { margin: 0; font-size: 18px; } #world-close { padding: 8px 14px; flex: none; }' +
    '#world table { border-collapse: collapse; margin-bottom: 14px; } #world td, #world th { padding: 2px 10px; }' +
    '#world th { text-align: left; }' +
    '#world .live { color: #6f6; font-size: 12px; } #world button, #world-send button { font: inherit; }' +
    '#world .notice { color: #fc6; }';
  document.head.appendChild(style);
  const send = element('div', { id: 'world-send', hidden: '' });
  send.append(element('button', { id: 'world-send-button' }, TEXTS.send), element('span', { id: 'world-result' }));
  const view = element('div', { id: 'world', hidden: '', role: 'dialog' });
  document.body.append(send, view);
  const open = element('button', { id: 'world-open', title: TEXTS.world, 'aria-label': TEXTS.world });
  open.innerHTML = GLOBE_ICON;  // a picture of the page's own, drawn by every browser
  document.getElementById('bar').appendChild(open);
  open.addEventListener('click', show_world);
  send.querySelector('button').addEventListener('click', send_game);
  for (const button of [open, send.querySelector('button')])
    button.addEventListener('keydown', (event) => event.preventDefault());
}

// The start token the page's kept games hold for this replay (asked for as its game started), if any.
function token_of(replay) {
  const game = kept_games().find((kept) => kept.replay === replay);
  return game && typeof game.token === 'string' ? game.token : '';
}

// A finished game's one-game replay, once the page has kept it: offered to send.
export function offer_game(replay) {
  if (!board || !replay) return;
  offered = replay;
  token = token_of(replay);
  say_result('');
  const button = document.getElementById('world-send-button');
  button.disabled = false;
  button.hidden = false;
  document.getElementById('world-send').hidden = false;
}

// The answer in one line where the button was (all of it in its title when it is cut).
function say_result(text) {
  const result = document.getElementById('world-result');
  result.textContent = text;
  result.title = text;
}

async function send_game() {
  const button = document.getElementById('world-send-button');
  button.disabled = true;
  button.hidden = true;
  say_result(TEXTS.sending);
  const headers = { 'Content-Type': 'text/plain' };
  if (token) headers['X-Rebote-Token'] = token;
  try {
    const { body } = await ask_board(API.submit, { method: 'POST', headers: headers, body: offered });
    say_result(body.accepted ? TEXTS.accepted(body.rank) : TEXTS.refused(body.reason));
    world.last_result = body;
  } catch (e) {
    say_result(TEXTS.failed);
    button.disabled = false;
    button.hidden = false;
    return;
  }
  offered = '';
  token = '';
}

// The name a game's replay is saved under: when it was played, its score and its player's name (letters,
// digits, - and _ only), "rebote-20261231-5500-ANA.replay".
export function replay_file_name(game) {
  const date = String(game.date || '').slice(0, 10).replace(/-/g, '');
  const name = String(game.name || '').replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, 16);
  return ['rebote', date, String(game.score), name].filter((part) => part !== '').join('-') + '.replay';
}

// A game's replay, to watch in the page and to download.
function replay_links(game) {
  const url = API.replay(game.id);
  const button = element('button', { 'data-id': String(game.id) }, TEXTS.watch);
  button.addEventListener('click', () => {
    hide_world();
    watch(url, { name: game.name, score: game.score, date: game.date });
  });
  return [button, element('a', { href: url, download: replay_file_name(game) }, TEXTS.download)];
}

function category_table(title, games) {
  const section = element('section');
  section.appendChild(element('h3', {}, title));
  if (games.length === 0) {
    section.appendChild(element('p', {}, TEXTS.none));
    return section;
  }
  const table = element('table');
  const head = element('tr');
  for (const column of TEXTS.columns) head.appendChild(element('th', {}, column));
  table.appendChild(head);
  for (const game of games) {
    const row = element('tr', { 'data-id': String(game.id) });
    row.append(element('td', {}, String(game.rank)), element('td', { class: 'name' }, game.name),
               element('td', { class: 'score' }, String(game.score)), element('td', {}, String(game.phases)));
    const live = element('td');
    if (game.live) live.appendChild(element('span', { class: 'live', title: TEXTS.live_title }, TEXTS.live));
    const watch = element('td');
    watch.append(...replay_links(game));
    row.append(live, element('td', {}, game.date.slice(0, 10)), watch);
    table.appendChild(row);
  }
  section.appendChild(table);
  return section;
}

async function show_world() {
  const view = document.getElementById('world');
  const head = element('div', { class: 'head' });
  const close = element('button', { id: 'world-close' }, TEXTS.close);  // always in sight, the list scrolls under it
  close.addEventListener('click', hide_world);
  head.append(element('h2', {}, TEXTS.world_title), close);
  view.replaceChildren(head, element('p', { class: 'notice' }, TEXTS.notice),
                       element('p', { class: 'live-about' }, TEXTS.live_about));
  view.hidden = false;
  try {
    view.appendChild(await live_section());
    for (const [category, title] of [['unassisted', TEXTS.unassisted], ['assisted', TEXTS.assisted]]) {
      const { body } = await ask_board(API.top(category));
      view.appendChild(category_table(title, body.games || []));
    }
    for (const section of await day_sections(replay_links)) view.appendChild(section);
  } catch (e) {
    view.appendChild(element('p', {}, TEXTS.failed));
  }
  view.dataset.loaded = '1';
}

function hide_world() {
  const view = document.getElementById('world');
  view.hidden = true;
  delete view.dataset.loaded;
}

// The world table as the page and its test hook see it: whether a board serves the page (`ready`, a promise),
// the last answer to a game sent, the view opened.
export const world = { ready: null, last_result: null, show: show_world };

world.ready = (async function find_board() {
  try {
    const { status, body } = await ask_board(API.info);
    board = status === 200 && body.board === 'rebote-board';
  } catch (e) {
    board = false;  // a static server: no world table
  }
  if (board) set_up();
  return board;
})();
