// Typing a line (a name) on a touch screen: a text field whose changes reach the game as the keys of a keyboard
// would (each character its key down, the character, its key up; Backspace; Enter for "done"), holding only
// what the game keeps.
const MOST_CHARACTERS = 8;          // the game keeps this much of a name
const USAGE_ENTER = 40, USAGE_BACKSPACE = 42, USAGE_SPACE = 44;
// The characters the game takes into a line, printable ASCII, less the two that end its first field.
const TAKEN = /^[ !#-+\--~]$/;
// A character's key on a US layout, for the key position that goes with it (the character is sent as well).
const KEYS = (() => {
  const table = { ' ': USAGE_SPACE };
  for (let i = 0; i < 26; ++i) {
    table[String.fromCharCode(97 + i)] = 4 + i;
    table[String.fromCharCode(65 + i)] = 4 + i;
  }
  '1234567890'.split('').forEach((c, i) => { table[c] = 30 + i; });
  '!@#$%^&*()'.split('').forEach((c, i) => { table[c] = 30 + i; });
  const pairs = ['-_', '=+', '[{', ']}', '\\|', ';:', "'\"", '`~', ',<', '.>', '/?'];
  const usages = [45, 46, 47, 48, 49, 51, 52, 53, 54, 55, 56];
  pairs.forEach((pair, i) => { table[pair[0]] = usages[i]; table[pair[1]] = usages[i]; });
  return table;
})();

// What of `text` the game would keep: the characters it takes, at most MOST_CHARACTERS of them.
function kept(text) {
  return [...text].filter((c) => TAKEN.test(c)).slice(0, MOST_CHARACTERS).join('');
}

// `field` the text field, `done` its button; `game.key(usage, down)` and `game.text(character)` reach the
// program.
export function attach(field, done, game) {
  let sent = '';
  field.maxLength = MOST_CHARACTERS;
  const tap = (usage, character) => {
    game.key(usage, true);
    if (character !== undefined) game.text(character);
    game.key(usage, false);
  };
  // The field's text now, as keys: Backspace back to what the two share, then the new characters.
  const follow = () => {
    const wanted = kept(field.value);
    if (field.value !== wanted) field.value = wanted;
    let same = 0;
    while (same < sent.length && same < wanted.length && sent[same] === wanted[same]) ++same;
    for (let i = sent.length; i > same; --i) tap(USAGE_BACKSPACE);
    for (const character of wanted.slice(same)) tap(KEYS[character] || USAGE_SPACE, character);
    sent = wanted;
  };
  const finish = () => {
    follow();
    tap(USAGE_ENTER);
    sent = '';
    field.value = '';
    field.blur();
  };
  field.addEventListener('input', follow);
  // Keys typed into the field are the field's: only Enter goes on, as "done".
  field.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      finish();
    }
  });
  field.addEventListener('keyup', (event) => event.stopPropagation());
  done.addEventListener('pointerdown', (event) => event.preventDefault());  // the field keeps the focus
  done.addEventListener('click', finish);
  return {
    // A new line begins: nothing typed yet.
    begin() {
      sent = '';
      field.value = '';
    },
  };
}

