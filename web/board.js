// The world table's board, when one serves the page: its API's paths and the calls the page makes of it.

export const API = {
  info: '/api/info',
  token: '/api/token',
  submit: '/api/submit',
  top: (category) => '/api/top?category=' + encodeURIComponent(category),
  replay: (id) => '/api/replay/' + encodeURIComponent(id),
  daily: '/api/daily',
  days: '/api/days',
  top_daily: (date) => '/api/top?category=daily&date=' + encodeURIComponent(date),
  live: '/api/live',
  live_list: '/api/live',
  live_game: (id) => '/api/live/' + encodeURIComponent(id),
};

// Asks the board at `path`: its status and its JSON body. Throws when it cannot be reached or the body is no JSON.
export async function ask_board(path, options) {
  const response = await fetch(path, Object.assign({ cache: 'no-store' }, options));
  return { status: response.status, body: await response.json() };
}
