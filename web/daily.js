// The game of the day, when a rebote-board serves the page: "Today's game" offered beside the usual one (after
// the title and in the World view), the day's random state asked for before a game of the day starts, and the
// World view's parts about days and live games: today's table, yesterday's winner, the days before, and the
// games being played now.
import { API, ask_board } from './board.js';
import { page_text } from './language.js';
import { playing_now, watch_live } from './live.js';

const DAYS_SHOWN = 8;

const TEXTS = {
  today: page_text('Partida del día'),
  today_about: page_text('La misma partida para todos hoy (UTC), con su propia tabla'),
  today_note: (date) => page_text('Partida del día {0}', date),
  today_table: (date) => page_text('Tabla del día {0}', date),
  no_daily: page_text('No se pudo obtener la partida del día'),
  yesterday: page_text('Ganador de ayer'),
  days_before: page_text('Días anteriores'),
  nobody: page_text('Sin ganador'),
  late: page_text('fuera de plazo'),
  late_about: page_text('enviada después de terminar su día: guardada para verla, fuera de la tabla'),
  playing_now: page_text('Jugando ahora'),
  none_playing: page_text('Nadie juega ahora'),
  watch_live: page_text('Ver en directo'),
  unassisted: page_text('Sin ayuda'),
  assisted: page_text('Con ayuda (usó Ctrl+teclado numérico)'),
  none: page_text('Aún no hay partidas'),
};

// Whether this page plays the game of the day (?daily=1).
export const daily_wanted = new URLSearchParams(location.search).get('daily') === '1';

function element(tag, attributes, text) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) made.setAttribute(name, value);
  if (text !== undefined) made.textContent = text;  // always text: names never become markup
  return made;
}

// Plays the game of the day: the page again, asking the board for the day's state.
export function play_daily() {
  const next = new URL(location.href);
  next.search = '';
  next.searchParams.set('daily', '1');
  location.assign(next.toString());
}

// The day's game as the board gives it ({date, random_state}); throws when it cannot.
export async function todays_game() {
  const { status, body } = await ask_board(API.daily);
  if (status !== 200 || !Number.isInteger(body.random_state) || typeof body.date !== 'string')
    throw new Error(TEXTS.no_daily);
  return body;
}

export function daily_note(date) { return TEXTS.today_note(date); }

// The "Today's game" button below the picture, shown while the menu waits for a choice on a page that plays
// the usual game; `ready` (a promise) says whether a board serves the page.
let offer = null;
export function offer_daily(ready) {
  ready.then((board) => {
    if (!board || daily_wanted) return;
    const style = element('style');
    style.textContent =
      '#daily-open { position: fixed; left: 50%; bottom: 12px; transform: translateX(-50%); font: 15px sans-serif;' +
      ' padding: 6px 14px; background: rgba(20,20,20,0.85); color: #fc6; border: 1px solid #fc6;' +
      ' border-radius: 6px; z-index: 1; } #daily-open[hidden] { display: none; }';
    document.head.appendChild(style);
    offer = element('button', { id: 'daily-open', title: TEXTS.today_about, hidden: '' }, TEXTS.today);
    offer.addEventListener('click', play_daily);
    offer.addEventListener('keydown', (event) => event.preventDefault());
    document.body.appendChild(offer);
  });
}

// The button shows while the menu waits (after the title), as the usual game's "1" does.
export function follow_menu(in_menu) {
  if (offer) offer.hidden = !in_menu;
}

function clock(seconds) {
  const whole = Math.floor(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

// A table of games: rank, name, score, and the links `links(game)` gives; a late game is marked.
function games_table(games, links) {
  const table = element('table');
  for (const game of games) {
    const row = element('tr', { 'data-id': String(game.id) });
    row.append(element('td', {}, String(game.rank)), element('td', { class: 'name' }, game.name),
               element('td', { class: 'score' }, String(game.score)));
    const mark = element('td');
    if (game.daily && game.daily.late) mark.appendChild(element('span', { class: 'late', title: TEXTS.late_about }, TEXTS.late));
    const more = element('td');
    more.append(...links(game));
    row.append(mark, more);
    table.appendChild(row);
  }
  return table;
}

// The World view's day parts: today's game to play and its table, yesterday's winner and the days before.
// `links(game)` gives a listed game's watch and download links.
export async function day_sections(links) {
  const sections = [];
  const today = element('section', { id: 'world-today' });
  const play = element('button', { id: 'world-daily', title: TEXTS.today_about }, TEXTS.today);
  play.addEventListener('click', play_daily);
  const { body: days } = await ask_board(API.days + '?count=' + DAYS_SHOWN);
  const { body: table } = await ask_board(API.top_daily(days.today));
  today.append(element('h3', {}, TEXTS.today_table(days.today)), play);
  for (const [games, title] of [[table.games || [], TEXTS.unassisted], [table.assisted || [], TEXTS.assisted]]) {
    today.appendChild(element('h4', {}, title));
    today.appendChild(games.length ? games_table(games, links) : element('p', {}, TEXTS.none));
  }
  if ((table.late || []).length) today.appendChild(games_table(table.late, links));
  sections.push(today);

  const before = (days.days || []).filter((day) => day.date !== days.today);
  const past = element('section', { id: 'world-days' });
  before.forEach((day, index) => {
    past.appendChild(element('h4', {}, index === 0 ? TEXTS.yesterday + ' (' + day.date + ')' : day.date));
    past.appendChild(day.winner ? games_table([day.winner], links) : element('p', {}, TEXTS.nobody));
    if (index === 0 && before.length > 1) past.appendChild(element('h3', {}, TEXTS.days_before));
  });
  if (before.length) sections.push(past);
  return sections;
}

// The World view's "Playing now": each game in play with its name and score so far, how long, and a way to
// watch it.
export async function live_section() {
  const section = element('section', { id: 'world-live' });
  section.appendChild(element('h3', {}, TEXTS.playing_now));
  const games = await playing_now();
  if (games.length === 0) {
    section.appendChild(element('p', {}, TEXTS.none_playing));
    return section;
  }
  const table = element('table');
  for (const game of games) {
    const row = element('tr', { 'data-live': game.id });
    const watch = element('button', { 'data-live': game.id }, TEXTS.watch_live);
    watch.addEventListener('click', () => watch_live(game.id));
    const cell = element('td');
    cell.appendChild(watch);
    row.append(element('td', { class: 'name' }, game.name), element('td', { class: 'score' }, String(game.score)),
               element('td', {}, clock(Number(game.seconds) || 0)), cell);
    table.appendChild(row);
  }
  section.appendChild(table);
  return section;
}
