// The holes travelling along the floors: cutting a new one and moving them all.
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "lowlevel/random_below.h"
#include "playfield/geometry.h"
#include "playfield/playfield.h"
#include "playfield/travel.h"

namespace rebote {

namespace {

constexpr int16_t HOLE_STEP_COLUMNS = 2;
constexpr int START_COLUMN_CHOICES = 36;  // even columns 0..70

}  // namespace

void Playfield::ADD_HOLE() {
  if (state.HOLE_COUNT >= MAX_HOLES) return;
  state.HOLE_COUNT = static_cast<int16_t>(state.HOLE_COUNT + 1);
  Hole hole;
  hole.step = random_below(m, 2) == 0 ? -HOLE_STEP_COLUMNS : HOLE_STEP_COLUMNS;
  hole.row = static_cast<int16_t>(TOP_FLOOR_ROW + FLOOR_SPACING_ROWS * random_below(m, FLOOR_COUNT));
  hole.column = static_cast<int16_t>(2 * random_below(m, START_COLUMN_CHOICES));
  WINXOR(m.memory, hole.row, hole.column, FLOOR_ROWS, FLOOR_WORDS, PIC_FLOOR);
  state.HOLES[static_cast<size_t>(state.HOLE_COUNT)] = hole;
}

// Each hole is filled in at its old place and cut again at the new one.
void Playfield::MOVE_HOLES() {
  const int count = state.HOLE_COUNT;
  for (int n = 1; n <= count; ++n) {
    Hole& hole = state.HOLES[static_cast<size_t>(n)];
    WINXOR(m.memory, hole.row, hole.column, FLOOR_ROWS, FLOOR_WORDS, PIC_FLOOR);
    advance_hole(hole);
    WINXOR(m.memory, hole.row, hole.column, FLOOR_ROWS, FLOOR_WORDS, PIC_FLOOR);
  }
}

}  // namespace rebote
