// How holes and moving objects travel along the five floors and levels, and an object's touch with the ball.
#include "playfield/travel.h"

#include "playfield/geometry.h"

namespace rebote {

namespace {

// Where something that travels along the floors may go: it leaves one end of
// its level and comes in at the other end of the next level in its direction,
// and past the last level it starts again at the first.
struct TravelBand {
  int16_t max_column;
  int16_t top_row;
  int16_t bottom_row;
};

constexpr TravelBand HOLE_BAND = {HOLE_MAX_COLUMN, TOP_FLOOR_ROW, BOTTOM_FLOOR_ROW};
constexpr TravelBand OBJECT_BAND = {OBJECT_MAX_COLUMN, TOP_LEVEL_ROW, BOTTOM_LEVEL_ROW};

constexpr int16_t CONTACT_ROWS = OBJECT_ROWS;  // the ball is as tall as the objects
constexpr int16_t CONTACT_COLUMNS = 2;

void travel(int16_t& row, int16_t& column, int16_t step, const TravelBand& band) {
  column = static_cast<int16_t>(column + step);
  if (column > band.max_column) {
    column = 0;
    row = static_cast<int16_t>(row + FLOOR_SPACING_ROWS);
    if (row > band.bottom_row) row = band.top_row;
  } else if (column < 0) {
    column = band.max_column;
    row = static_cast<int16_t>(row - FLOOR_SPACING_ROWS);
    if (row < band.top_row) row = band.bottom_row;
  }
}

}  // namespace

void advance_hole(Hole& h) { travel(h.row, h.column, h.step, HOLE_BAND); }

void advance_object(MovingObject& o) { travel(o.row, o.column, o.step, OBJECT_BAND); }

int16_t contact(int16_t ball_x, int16_t ball_y, int16_t obj_x, int16_t obj_y) {
  int rows = ball_y - obj_y;
  rows = (rows < 0 ? -rows : rows) - CONTACT_ROWS;
  if (rows >= 0) return 0;
  int columns = ball_x - obj_x;
  columns = (columns < 0 ? -columns : columns) - CONTACT_COLUMNS;
  return columns >= 0 ? 0 : 1;
}

}  // namespace rebote
