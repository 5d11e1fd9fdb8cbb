// The program's pictures on the page's canvas: each frame blown up by whole numbers with hard edges, which the
// browser then fits smoothly to the picture's 4:3 place; and how the pictures came, for the test hook.
import { place_element } from './layout.js';

const MOST_DELAYS_KEPT = 600;

// What the hook tells of the pictures: how many, when the first came and the first that was not black, and how
// long after its tick was due each of the last ones reached the canvas.
export const pictures = { frames_shown: 0, first_frame_ms: null, first_picture_ms: null, delays_ms: [] };

const canvas = document.getElementById('screen');
const source = document.createElement('canvas');
const frame = { width: 320, height: 200, image: null };
let program = null;
let box = null;      // the picture's place in CSS pixels
let context = null;
let on_first_picture = () => {};

// The program runs: its pictures can be placed; `first_picture()` is told when the first one not all black comes.
export function connect_drawing(calls, first_picture) {
  program = calls;
  on_first_picture = first_picture;
  if (box) place_picture(box);
}

// Puts the picture at `place` (CSS pixels), its canvas as large as the whole-number blow-up that fits.
export function place_picture(place) {
  box = place;
  place_element(canvas, place);
  if (!program) return;
  const ratio = window.devicePixelRatio || 1;
  const scale = program.sharp_scale(Math.max(1, Math.round(place.width * ratio)),
                                    Math.max(1, Math.round(place.height * ratio)), frame.width, frame.height);
  canvas.width = Math.max(1, frame.width * scale.across);
  canvas.height = Math.max(1, frame.height * scale.down);
  context = canvas.getContext('2d', { alpha: false });
  draw();
}

export function frame_size() { return [frame.width, frame.height]; }

function draw() {
  if (!frame.image || !context) return;
  source.width = frame.width;
  source.height = frame.height;
  source.getContext('2d').putImageData(frame.image, 0, 0);
  context.imageSmoothingEnabled = false;
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
}

function has_picture(rgba) {
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] | rgba[i + 1] | rgba[i + 2]) return true;
  return false;
}

// A frame of the program's (`rgba` a view of its memory, read at once); `due_ms` when its tick was due on the
// page's clock, 0 in a fast run.
export function show_frame(rgba, width, height, due_ms) {
  const resized = width !== frame.width || height !== frame.height;
  if (resized || !frame.image) frame.image = new ImageData(width, height);
  frame.image.data.set(rgba);
  frame.width = width;
  frame.height = height;
  if (resized && box) place_picture(box);
  else draw();
  ++pictures.frames_shown;
  const now = performance.now();
  if (due_ms > 0) {
    pictures.delays_ms.push(now - due_ms);
    if (pictures.delays_ms.length > MOST_DELAYS_KEPT) pictures.delays_ms.shift();
  }
  if (pictures.first_frame_ms === null) pictures.first_frame_ms = now;
  if (pictures.first_picture_ms === null && has_picture(rgba)) {
    pictures.first_picture_ms = now;
    on_first_picture();
  }
}
