// The program in WebAssembly, and the one part of the page that knows its calls and its memory: it starts the
// program with the page's side of it and hands the program back as named calls.
import create_program from './rebote.js';

const TRACE_PATH = '/rebote-trace.jsonl';
const SCRIPT_FOLDER = '/scripts';
const INPUT_NAMES = ['play', 'menu', 'key', 'text'];  // what the program waits for, as web_input_state gives it
const DOUBLE_BYTES = 8;
const INT_BYTES = 4;

// Starts the program with the command line `args`, the script `script` ({name, bytes}, or null) among its files
// as /scripts/NAME, and `page` the page's side of it (what page.cpp calls). `events.ready(program)` is told once
// the program can be called, `events.printed(text)` and `events.complained(text)` its output, and
// `events.aborted(what)` a stop it could not say itself. Returns the path the script has in the program's files.
export function start_program(args, script, page, events) {
  const module = {
    arguments: args,
    page,
    preRun: [() => {
      if (script === null) return;
      module.FS.mkdir(SCRIPT_FOLDER);
      module.FS.writeFile(script_path(script.name), script.bytes);
    }],
    onRuntimeInitialized: () => events.ready(calls_of(module)),
    print: events.printed,
    printErr: events.complained,
    onAbort: events.aborted,
  };
  create_program(module).catch((e) => events.aborted(e.message || String(e)));
}

// Where the program finds a script named `name`.
export function script_path(name) { return SCRIPT_FOLDER + '/' + name; }

// `count` numbers of `kind` (HEAPF64 or HEAP32) that `fill(out)` writes into memory of the program's.
function read_out(module, kind, count, fill) {
  const bytes = kind === 'HEAPF64' ? DOUBLE_BYTES : INT_BYTES;
  const out = module._malloc(count * bytes);
  fill(out);
  const values = Array.from(module[kind].subarray(out / bytes, out / bytes + count));
  module._free(out);
  return values;
}

function calls_of(module) {
  return {
    key(usage, down) { module._web_key(usage, down ? 1 : 0); },
    // A key the page took for itself (Alt+Enter, Alt+M): the program keeps it from the game.
    key_kept(usage) { module._web_key_kept(usage); },
    text(characters) { module.ccall('web_text', null, ['string'], [characters]); },
    focus_lost() { module._web_focus_lost(); },
    // `button`: 0 left, 1 right, 2 south, 3 Start, 4 Back; `x`: the left stick, -32768..32767.
    pad_button(pad, button, down) { module._web_pad_button(pad, button, down ? 1 : 0); },
    pad_stick(pad, x) { module._web_pad_stick(pad, x); },
    pad_gone(pad) { module._web_pad_gone(pad); },
    // A replay watched: a seek to `tick`, and where it stands.
    seek(tick) { module._web_watch_seek(tick); },
    // A live game watched: the keys' lines come since, known up to `until_tick` (-1: all there), and its whole
    // replay so far as the script's file named `name`, which a seek back plays again.
    watch_more(lines, until_tick) { module.ccall('web_watch_more', null, ['string', 'number'], [lines, until_tick]); },
    write_script(name, text) { module.FS.writeFile(script_path(name), text); },
    watch_state() {
      const [, paused, speed, seek_to] = read_out(module, 'HEAPF64', 4, (out) => module._web_watch_state(out));
      return { paused: paused === 1, speed, seek_to: seek_to < 0 ? null : seek_to };
    },
    tick() { return module._web_tick(); },
    // What the program waits for: 'play', 'menu', 'key' (any key to go on) or 'text' (a line typed).
    input() { return INPUT_NAMES[module._web_input_state()] || 'play'; },
    paused() { return module._web_paused() === 1; },
    pacing() {
      const [skipped_ticks, lost_ms] = read_out(module, 'HEAPF64', 2, (out) => module._web_pacing(out));
      return { skipped_ticks, lost_ms };
    },
    replay() { return module.UTF8ToString(module._web_replay()); },
    trace() {
      if (!module._web_flush_trace()) return '';
      try {
        return module.FS.readFile(TRACE_PATH, { encoding: 'utf8' });
      } catch (e) {
        return '';
      }
    },
    // The screen now: its size and a copy of its RGBA bytes.
    screen() {
      let pixels = 0;
      const [width, height] = read_out(module, 'HEAP32', 2, (out) => { pixels = module._web_screen(out); });
      return { width, height, pixels: module.HEAPU8.slice(pixels, pixels + width * height * 4) };
    },
  };
}
