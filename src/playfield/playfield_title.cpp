// The title animation: two banners rise and flash, then the square picture rises and slides right.
#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "playfield/playfield.h"

namespace rebote {

namespace {

// Plays the title as four loops run one after another, each pass redrawing a whole picture one
// step further and then idling, so the pause constants set the pace of a stage. A banner that has
// arrived flashes in the loop that lifts the next picture, and a plain draw after that loop
// settles its final form. DRAW_TITLE returns only when the last loop is done.
constexpr int16_t RISE_FROM_ROW = 176;
// Each rise must be a whole number of steps or it stops short: 176 to 16 is 80 steps, so 81 frames
// end exactly on row 16.
constexpr int16_t RISE_STEP_ROWS = 2;

constexpr int16_t BANNER_ROWS = 24;
constexpr int16_t BANNER_1_ROW = 16;
constexpr int16_t BANNER_1_COLUMN = 21;
constexpr int16_t BANNER_1_WORDS = 19;
constexpr int16_t BANNER_2_ROW = 48;
constexpr int16_t BANNER_2_COLUMN = 27;
constexpr int16_t BANNER_2_WORDS = 13;

constexpr int16_t BLOCK_ROWS = 72;
constexpr int16_t BLOCK_WORDS = 9;
constexpr int16_t BLOCK_RISE_FROM_ROW = 128;
constexpr int16_t BLOCK_ROW = 104;
// With two bytes to a word the picture is 18 columns wide, and 31 + 18 + 31 fills 80, so it starts
// centred.
constexpr int16_t BLOCK_CENTRE_COLUMN = 31;
constexpr int16_t BLOCK_RIGHT_COLUMN = 54;

// Idle counts between the frames of each stage.
constexpr long BANNER_1_RISE_PAUSE = 100;
constexpr long BANNER_2_RISE_PAUSE = 50;
constexpr long BLOCK_RISE_PAUSE = 50;
constexpr long BLOCK_SLIDE_PAUSE = 200;

}  // namespace

void Playfield::DRAW_TITLE() {
  m.display.SCREEN_MODE(1);
  m.display.TEXT_WIDTH(40);
  m.display.CLEAR_SCREEN();
  for (int16_t row = RISE_FROM_ROW; row >= BANNER_1_ROW; row -= RISE_STEP_ROWS) {
    WINPOKE(m.memory, row, BANNER_1_COLUMN, BANNER_ROWS, BANNER_1_WORDS, PIC_BANNER_1A);
    m.idle_count(BANNER_1_RISE_PAUSE);
  }
  // Banner 2 rises while banner 1 flashes between its two forms.
  for (int16_t row = RISE_FROM_ROW; row >= BANNER_2_ROW; row -= RISE_STEP_ROWS) {
    WINPOKE(m.memory, row, BANNER_2_COLUMN, BANNER_ROWS, BANNER_2_WORDS, banner_2_.first_form);
    WINXOR(m.memory, BANNER_1_ROW, BANNER_1_COLUMN, BANNER_ROWS, BANNER_1_WORDS, PIC_BANNER_1B);
    m.idle_count(BANNER_2_RISE_PAUSE);
  }
  WINPOKE(m.memory, BANNER_1_ROW, BANNER_1_COLUMN, BANNER_ROWS, BANNER_1_WORDS, PIC_BANNER_1B);
  // The square picture rises while banner 2 flashes.
  for (int16_t row = BLOCK_RISE_FROM_ROW; row >= BLOCK_ROW; row -= RISE_STEP_ROWS) {
    WINPOKE(m.memory, row, BLOCK_CENTRE_COLUMN, BLOCK_ROWS, BLOCK_WORDS, PIC_TITLE_BLOCK);
    WINXOR(m.memory, BANNER_2_ROW, BANNER_2_COLUMN, BANNER_ROWS, BANNER_2_WORDS, banner_2_.last_form);
    m.idle_count(BLOCK_RISE_PAUSE);
  }
  WINPOKE(m.memory, BANNER_2_ROW, BANNER_2_COLUMN, BANNER_ROWS, BANNER_2_WORDS, banner_2_.last_form);
  // Columns 31 to 54 give 24 frames; the first repeats the place where the rise ended.
  for (int16_t column = BLOCK_CENTRE_COLUMN; column <= BLOCK_RIGHT_COLUMN; ++column) {
    WINPOKE(m.memory, BLOCK_ROW, column, BLOCK_ROWS, BLOCK_WORDS, PIC_TITLE_BLOCK);
    m.idle_count(BLOCK_SLIDE_PAUSE);
  }
}

}  // namespace rebote
