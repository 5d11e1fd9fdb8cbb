// The waits of the program's main flow: for the next animation frame from about a moment on (while the tab is
// hidden, until it shows again), or for a turn of the page's events at once. At each, the page looks at what
// it follows (gamepads, what the program waits for).

// The main flow sleeps on a timer until about a frame before `due_ms` (the next clock tick, when the program
// has something new), then takes the first animation frame from then on: it wakes about once a tick, each
// tick's picture shown at the first frame after it is due, and the browser draws no frames for nothing.
const EARLY_FRAME_MS = 1;
const FRAME_MS = 17;

let on_turn = () => {};
const waiting_for_visible = [];
const turn = new MessageChannel();
const turn_waiting = [];
turn.port1.onmessage = () => {
  on_turn(false);
  const resolve = turn_waiting.shift();
  if (resolve) resolve();
};

// `look(frame)` is called at each wait's end: `frame` true at an animation frame.
export function follow_at_turns(look) { on_turn = look; }

export function next_frame(due_ms) {
  return new Promise((resolve) => {
    const go = () => {
      if (document.hidden) { waiting_for_visible.push(go); return; }
      if (performance.now() < due_ms - EARLY_FRAME_MS) { requestAnimationFrame(go); return; }
      on_turn(true);
      resolve();
    };
    const sleep_ms = due_ms - FRAME_MS - performance.now();
    if (sleep_ms > 0) setTimeout(() => requestAnimationFrame(go), sleep_ms);
    else requestAnimationFrame(go);
  });
}

export function yield_now() {
  return new Promise((resolve) => { turn_waiting.push(resolve); turn.port2.postMessage(0); });
}

// A tab shown again lets the waits go on.
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  while (waiting_for_visible.length > 0) requestAnimationFrame(waiting_for_visible.shift());
});
