// The test hook, window.rebote: what a test (or a curious player) can ask of the page, built on the page's own
// parts; the page itself never goes through it.
import { base64 } from './common.js';
import { frame_size, pictures } from './drawing.js';
import { kept_games } from './games.js';
import { reports } from './notes.js';
import { audio } from './sound.js';
import { seek, state as watching, watch } from './watching.js';
import { world } from './world.js';

// `run`: the page's run (its program once it is called, whether it is done and its status, what it waits for,
// its pause); `page_side`: what the program calls on the page, for a test to call as the program would.
export function install_hook(run, page_side) {
  const program = () => run.program;
  window.rebote = {
    get done() { return run.done; },
    get status() { return run.status; },
    get input() { return run.input; },   // what the page offers: 'play', 'menu', 'key' or 'text'
    get paused() { return run.paused; },  // the game is held in its pause (said beside the picture)
    reports,
    audio,
    started_ms: performance.now(),
    get first_frame_ms() { return pictures.first_frame_ms; },
    get first_picture_ms() { return pictures.first_picture_ms; },
    get frames_shown() { return pictures.frames_shown; },
    get frame_delays_ms() { return pictures.delays_ms; },  // how long after its tick each of the last pictures came
    // The pictures drawn and the intervals between the last of them; those handed over that were never drawn.
    get pictures_drawn() { return pictures.drawn; },
    get picture_intervals_ms() { return pictures.intervals_ms; },
    get pictures_never_drawn() { return pictures.never_drawn; },
    trace: () => (program() ? program().trace() : ''),
    screen: () => (program() ? base64(program().screen().pixels) : ''),
    screen_size: frame_size,
    tick: () => (program() ? program().tick() : 0),
    replay: () => (program() ? program().replay() : ''),
    watching,
    watch,
    seek,
    // Ticks whose picture never reached the page and wall time given up far behind, in live play.
    pacing: () => (program() ? program().pacing() : { skipped_ticks: 0, lost_ms: 0 }),
    world,
    games: kept_games,
    // A game started and one finished, as the program says them to the page.
    game_started: page_side.game_started,
    game_finished: page_side.game_finished,
  };
}
