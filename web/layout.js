// Where the picture and the page's buttons go in a viewport: the picture as large as fits at 4:3, the bar and
// the touch buttons in the room it leaves (below it upright, beside it sideways), none over another.
const GAP = 8;                      // CSS pixels between buttons and from the edges
const BAR_BUTTON = 40;              // the bar's buttons, square-ish
const BAR_HEIGHT = 36;
const SMALLEST_TOUCH = 40;          // a touch button is never made smaller than this,
const LARGEST_TOUCH = 96;           // nor larger than this
const TOUCH_ROOM = 2 * SMALLEST_TOUCH + 3 * GAP;  // the least room the touch buttons need across or down
const NAME_FIELD_HEIGHT = 44;
const ASPECT = 4 / 3;

// The picture's size when it may be at most `width` by `height`.
function fit(width, height) {
  const w = Math.max(1, Math.floor(Math.min(width, height * ASPECT)));
  return { width: w, height: Math.max(1, Math.floor(w / ASPECT)) };
}

function rect(x, y, width, height) {
  return { x, y, width: Math.max(0, width), height: Math.max(0, height) };
}

// The bar's length along its buttons: `count` of them (fullscreen, mute, help, and World on a world table).
function bar_length(count) { return count * BAR_BUTTON + (count - 1) * GAP; }

// The arrangements a viewport allows, each with the room left for the bar and the touch buttons.
function upright(width, height, touch, bar_buttons) {
  const BAR_LENGTH = bar_length(bar_buttons);
  const top = BAR_HEIGHT + 2 * GAP;
  const picture = fit(width, height - top - (touch ? TOUCH_ROOM : 0));
  const under = top + picture.height;
  return {
    upright: true,
    picture: rect(Math.floor((width - picture.width) / 2), top, picture.width, picture.height),
    bar: { x: width - GAP - BAR_LENGTH, y: GAP, vertical: false },
    note: rect(GAP, GAP, width - BAR_LENGTH - 3 * GAP, BAR_HEIGHT),
    controls: rect(GAP, under + GAP, width - 2 * GAP, height - under - 2 * GAP),
  };
}

function sideways(width, height, touch, bar_buttons) {
  const BAR_LENGTH = bar_length(bar_buttons);
  const least_side = touch ? TOUCH_ROOM : BAR_BUTTON + 2 * GAP;
  const picture = fit(width - 2 * least_side, height);
  const side = Math.floor((width - picture.width) / 2);
  const column = side - 2 * GAP;
  const vertical = column < BAR_LENGTH;
  const bar_height = vertical ? BAR_LENGTH : BAR_HEIGHT;
  const left = rect(GAP, GAP, column, height - 2 * GAP);
  const under_bar = GAP + bar_height + GAP;
  return {
    upright: false,
    picture: rect(side, Math.floor((height - picture.height) / 2), picture.width, picture.height),
    bar: { x: GAP, y: GAP, vertical },
    note: rect(GAP, under_bar, column, BAR_HEIGHT),
    left: rect(GAP, under_bar + BAR_HEIGHT + GAP, column, height - under_bar - BAR_HEIGHT - 2 * GAP),
    right: rect(width - side + GAP, GAP, column, height - 2 * GAP),
    column: left,
  };
}

// The arrangement with the larger picture, for a bar of `bar_buttons` buttons.
export function lay_out(width, height, touch, bar_buttons = 3) {
  const tall = upright(width, height, touch, bar_buttons);
  const wide = sideways(width, height, touch, bar_buttons);
  const chosen = wide.picture.width > tall.picture.width ? wide : tall;
  if (chosen.upright) {
    const half = Math.floor((chosen.controls.width - GAP) / 2);
    chosen.left = rect(chosen.controls.x, chosen.controls.y, half, chosen.controls.height);
    chosen.right = rect(chosen.controls.x + half + GAP, chosen.controls.y, half, chosen.controls.height);
  }
  return chosen;
}

// The largest square buttons, `count` of them, that fit in `area` in rows.
function button_size(area, count) {
  for (let size = LARGEST_TOUCH; size > SMALLEST_TOUCH; --size) {
    const across = Math.max(1, Math.floor((area.width + GAP) / (size + GAP)));
    const rows = Math.ceil(count / across);
    if (size <= area.width && rows * (size + GAP) - GAP <= area.height) return { size, across };
  }
  return { size: SMALLEST_TOUCH, across: Math.max(1, Math.floor((area.width + GAP) / (SMALLEST_TOUCH + GAP))) };
}

// Whether `area` holds `count` buttons of the smallest size.
function holds(area, count) {
  const across = Math.floor((area.width + GAP) / (SMALLEST_TOUCH + GAP));
  return across > 0 && Math.ceil(count / across) * (SMALLEST_TOUCH + GAP) - GAP <= area.height;
}

// Places the buttons `ids` in `area`: 'reading' fills rows from the top left, 'left' from the bottom left
// (the first button in the corner), 'right' from the bottom right.
function grid(area, ids, from, places) {
  if (ids.length === 0) return;
  const { size, across } = button_size(area, ids.length);
  ids.forEach((id, i) => {
    const column = i % across, row = Math.floor(i / across);
    const step = size + GAP;
    const x = from === 'right' ? area.x + area.width - size - column * step : area.x + column * step;
    const y = from === 'reading' ? area.y + row * step : area.y + area.height - size - row * step;
    places[id] = rect(x, y, size, size);
  });
}

// The place of each touch button shown in `mode` ('play', 'menu', 'key' (a wait for any key) or 'text').
export function touch_places(layout, mode) {
  const places = {};
  if (mode === 'menu') {
    const digits = ['touch-1', 'touch-2', 'touch-3', 'touch-4', 'touch-5', 'touch-esc'];
    if (layout.upright) {
      grid(layout.controls, digits, 'reading', places);
    } else if (holds(layout.left, 3)) {
      grid(layout.left, digits.slice(0, 3), 'reading', places);
      grid(layout.right, digits.slice(3), 'reading', places);
    } else {  // a low screen: the bar leaves too little room under it, the right side takes them all
      grid(layout.right, digits, 'reading', places);
    }
  } else if (mode === 'text') {
    const area = layout.upright ? layout.controls : layout.right;
    const done_width = Math.min(area.width, 2 * SMALLEST_TOUCH + GAP);
    if (layout.upright && area.width >= 4 * SMALLEST_TOUCH + done_width + GAP) {
      places['name-field'] = rect(area.x, area.y, area.width - done_width - GAP, NAME_FIELD_HEIGHT);
      places['name-done'] = rect(area.x + area.width - done_width, area.y, done_width, NAME_FIELD_HEIGHT);
    } else {
      places['name-field'] = rect(area.x, area.y, area.width, NAME_FIELD_HEIGHT);
      places['name-done'] = rect(area.x, area.y + NAME_FIELD_HEIGHT + GAP, done_width, NAME_FIELD_HEIGHT);
    }
  } else {
    grid(layout.left, ['touch-left', 'touch-right'], 'left', places);
    grid(layout.right, ['touch-jump', 'touch-pause', 'touch-esc'], 'right', places);
  }
  return places;
}


// Puts `element` at `box` (x, y and, when it has them, width and height) in CSS pixels.
export function place_element(element, box) {
  element.style.left = box.x + 'px';
  element.style.top = box.y + 'px';
  if (box.width !== undefined) {
    element.style.width = box.width + 'px';
    element.style.height = box.height + 'px';
  }
}
