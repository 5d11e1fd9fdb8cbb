// The program's pictures on the page: a canvas of the frame's own size, which CSS blows up to the picture's
// 4:3 place with hard edges. Each picture handed over is drawn once, at the first display frame at or after its
// tick; one that another replaces before then is never drawn, so a late frame shows the newest. What the hook
// tells of the pictures is kept here too.
import { place_element } from './layout.js';

const MOST_KEPT = 600;     // the last intervals and delays kept for the hook
const EARLY_MS = 2;        // a picture due this little after a display frame begins is drawn in it
const BYTES_A_PIXEL = 4;

// How the pictures came: how many were handed over, drawn, and replaced before they were drawn; when the first
// came and the first that was not black; the intervals between the pictures drawn, and how long after its tick
// was due each was drawn.
export const pictures = { frames_shown: 0, drawn: 0, never_drawn: 0, first_frame_ms: null, first_picture_ms: null,
                          intervals_ms: [], delays_ms: [] };

const canvas = document.getElementById('screen');
// Desynchronized: an update reaches the screen without a full commit of the page's frame where the browser can.
const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
let image = null;                 // the newest picture, as the canvas's pixels
let waiting = null;               // {due_ms, first, end}: the rows of it not yet drawn and when it may be
let frame_asked = false;
let last_drawn_ms = null;
let on_first_picture = () => {};

// `first_picture()` is told when the first picture that is not all black comes.
export function on_first_picture_shown(first_picture) { on_first_picture = first_picture; }

// Puts the picture at `place` (CSS pixels).
export function place_picture(place) { place_element(canvas, place); }

export function frame_size() { return [canvas.width, canvas.height]; }

function keep(list, value) {
  list.push(value);
  if (list.length > MOST_KEPT) list.shift();
}

function has_picture(rgba) {
  for (let i = 0; i < rgba.length; i += BYTES_A_PIXEL) if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return true;
  return false;
}

function draw_when_due(frame_ms) {
  frame_asked = false;
  if (waiting === null) return;
  if (waiting.due_ms > frame_ms + EARLY_MS) {
    ask_frame();
    return;
  }
  context.putImageData(image, 0, 0, 0, waiting.first, image.width, waiting.end - waiting.first);
  ++pictures.drawn;
  if (last_drawn_ms !== null) keep(pictures.intervals_ms, frame_ms - last_drawn_ms);
  if (waiting.due_ms > 0) keep(pictures.delays_ms, frame_ms - waiting.due_ms);
  last_drawn_ms = frame_ms;
  waiting = null;
}

function ask_frame() {
  if (frame_asked) return;
  frame_asked = true;
  requestAnimationFrame(draw_when_due);
}

// A frame of the program's: `rgba` a view of its memory (read at once), rows `first`..`end`-1 changed since the
// frame before; `due_ms` when its tick was due on the page's clock, 0 in a fast run.
export function show_frame(rgba, width, height, first, end, due_ms) {
  if (!image || image.width !== width || image.height !== height) {
    canvas.width = width;
    canvas.height = height;
    image = new ImageData(width, height);
    first = 0;
    end = height;
    waiting = null;
  }
  const row_bytes = width * BYTES_A_PIXEL;
  image.data.set(rgba.subarray(first * row_bytes, end * row_bytes), first * row_bytes);
  ++pictures.frames_shown;
  if (waiting !== null) {
    ++pictures.never_drawn;  // replaced before its display frame: the newest is drawn instead
    first = Math.min(first, waiting.first);
    end = Math.max(end, waiting.end);
  }
  waiting = { due_ms, first, end };
  ask_frame();
  const now = performance.now();
  if (pictures.first_frame_ms === null) pictures.first_frame_ms = now;
  if (pictures.first_picture_ms === null && has_picture(rgba)) {
    pictures.first_picture_ms = now;
    on_first_picture();
  }
}
