// The scenery of every phase: five floors, the bottom strip and the status line.
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "playfield/geometry.h"
#include "playfield/playfield.h"

namespace rebote {

namespace {

// Rebuilds the whole playfield background: clears the screen, repeats the floor tile along each
// floor row, repeats the strip tile along the bottom, then has the status line drawn on top.
constexpr int16_t FLOOR_TILE_COLUMNS = 8;
constexpr int16_t STRIP_TOP_ROW = 176;
constexpr int16_t STRIP_ROWS = 24;
constexpr int16_t STRIP_WORDS = 2;
constexpr int16_t STRIP_TILE_COLUMNS = 4;

}  // namespace

void Playfield::DRAW_PHASE() {
  m.display.CLEAR_SCREEN();
  // Steps through rows 36, 68, 100, 132 and 164; the bound is inclusive so that the bottom floor
  // is drawn.
  for (int16_t row = TOP_FLOOR_ROW; row <= BOTTOM_FLOOR_ROW; row += FLOOR_SPACING_ROWS) {
    for (int16_t c = 0; c < SCREEN_BYTE_COLUMNS; c += FLOOR_TILE_COLUMNS) {
      WINPOKE(m.memory, row, c, FLOOR_ROWS, FLOOR_WORDS, PIC_FLOOR);
    }
  }
  // Twenty tiles, covering rows 176 to 199.
  for (int16_t c = 0; c < SCREEN_BYTE_COLUMNS; c += STRIP_TILE_COLUMNS) {
    WINPOKE(m.memory, STRIP_TOP_ROW, c, STRIP_ROWS, STRIP_WORDS, PIC_BOTTOM_STRIP);
  }
  DRAW_STATUS_LINE();
}

}  // namespace rebote
