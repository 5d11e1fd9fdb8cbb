// What the page tells the player: a note beside the picture for a moment, and lines that stay below it.

const NOTE_SHOWN_MS = 2500;  // a note (muted, paused) stays this long

// Every line reported so far, in order.
export const reports = [];
let note_timer = null;

// A note beside the picture for a moment (`lasting`: until the next one).
export function show_note(text, lasting) {
  const note = document.getElementById('note');
  note.textContent = text;
  note.classList.add('shown');
  clearTimeout(note_timer);
  if (!lasting) note_timer = setTimeout(() => note.classList.remove('shown'), NOTE_SHOWN_MS);
}

export function report(message) {
  reports.push(message);
  const line = document.createElement('div');
  line.textContent = message;
  document.getElementById('messages').appendChild(line);
  console.warn('rebote: ' + message);
}
