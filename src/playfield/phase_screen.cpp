// The scenery of every phase: five floors, the bottom strip and the status line.
#include <array>

#include "lowlevel/pictures.h"
#include "shell/program.h"

namespace rebote {

namespace {

// Paints a phase's fixed scenery by laying two tile pictures side by side over a cleared screen,
// five floors first and the strip below them, and ends with the status line, which an earlier
// place would let the clearing wipe out.
constexpr std::array<int16_t, 5> FLOOR_TOP_ROWS = {36, 68, 100, 132, 164};
constexpr int16_t FLOOR_ROWS = 8;
constexpr int16_t FLOOR_WORDS = 4;
// Twice FLOOR_WORDS, as a word spans two byte columns, so neighbouring tiles meet exactly.
constexpr int16_t FLOOR_TILE_COLUMNS = 8;
constexpr int16_t STRIP_TOP_ROW = 176;
constexpr int16_t STRIP_ROWS = 24;
constexpr int16_t STRIP_WORDS = 2;
constexpr int16_t STRIP_TILE_COLUMNS = 4;
constexpr int16_t SCREEN_BYTE_COLUMNS = 80;

}  // namespace

void Program::DRAW_PHASE() {
  m.display.CLEAR_SCREEN();
  for (const int16_t row : FLOOR_TOP_ROWS) {
    for (int16_t c = 0; c < SCREEN_BYTE_COLUMNS; c += FLOOR_TILE_COLUMNS) {
      WINPOKE(row, c, FLOOR_ROWS, FLOOR_WORDS, PIC_FLOOR);
    }
  }
  for (int16_t c = 0; c < SCREEN_BYTE_COLUMNS; c += STRIP_TILE_COLUMNS) {
    WINPOKE(STRIP_TOP_ROW, c, STRIP_ROWS, STRIP_WORDS, PIC_BOTTOM_STRIP);
  }
  DRAW_STATUS_LINE();
}

}  // namespace rebote
