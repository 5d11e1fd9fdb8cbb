// The line of lives, phase and score on the top text row of the playfield.
#include "platform/number_format.h"
#include "playfield/playfield.h"

namespace rebote {

namespace {

constexpr size_t SCORE_DIGITS = 5;
constexpr int PHASE_COLUMN = 15;
constexpr int SCORE_COLUMN = 27;

}  // namespace

std::string Playfield::SCORE_TEXT(int16_t n) {
  const std::string digits = "0000" + NUMBER_TEXT(n).substr(1, SCORE_DIGITS);
  return digits.substr(digits.size() - SCORE_DIGITS);
}

void Playfield::DRAW_STATUS_LINE() {
  m.display.SET_CURSOR(1, 1);
  m.display.PRINT_TEXT(" VIDAS:", false);
  m.display.PRINT_NUMBER(state.VIDAS);
  m.display.TAB_TO(PHASE_COLUMN);
  m.display.PRINT_TEXT("FASE:", false);
  m.display.PRINT_NUMBER(state.FASE);
  m.display.TAB_TO(SCORE_COLUMN);
  m.display.PRINT_TEXT("PUNTOS: ", false);
  m.display.PRINT_TEXT(SCORE_TEXT(state.PUNTOS), false);
}

}  // namespace rebote
