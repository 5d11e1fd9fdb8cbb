// The waits of the program's main flow: until a moment on the page's clock (while the tab is hidden, until it
// shows again), or for a turn of the page's events at once. At each, the page looks at what it follows
// (gamepads, what the program waits for).

// The main flow sleeps on a timer until `due_ms` (when the moment the machine has reached is due on the page's
// clock): it wakes about once a tick, hands over that moment's picture, which the page draws at its next display
// frame, and asks for no display frame of its own. While the tab is hidden it sleeps until it shows again.
const EARLY_MS = 1;  // a wake this little before its moment is taken as on time

let on_turn = () => {};
const waiting_for_visible = [];
const turn = new MessageChannel();
const turn_waiting = [];
turn.port1.onmessage = () => {
  on_turn(false);
  const resolve = turn_waiting.shift();
  if (resolve) resolve();
};

// `look(woken)` is called at each wait's end: `woken` true after a sleep, false after a turn of the events.
export function follow_at_turns(look) { on_turn = look; }

export function sleep_until(due_ms) {
  return new Promise((resolve) => {
    const go = () => {
      if (document.hidden) { waiting_for_visible.push(go); return; }
      const early_ms = due_ms - performance.now();
      if (early_ms > EARLY_MS) { setTimeout(go, early_ms); return; }
      on_turn(true);
      resolve();
    };
    go();
  });
}

export function yield_now() {
  return new Promise((resolve) => { turn_waiting.push(resolve); turn.port2.postMessage(0); });
}

// A tab shown again lets the waits go on.
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  while (waiting_for_visible.length > 0) setTimeout(waiting_for_visible.shift(), 0);
});
