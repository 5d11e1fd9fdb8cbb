// The line of lives, phase and score on the top text row of the playfield.
#include "platform/number_format.h"
#include "playfield/playfield.h"

namespace rebote {

namespace {

// Turns catalogue texts into the playfield's fixed labels and banner choice once, at construction,
// and prints the status line from the labels and the current game state.
constexpr size_t SCORE_DIGITS = 5;
constexpr int PHASE_COLUMN = 15;
constexpr int SCORE_COLUMN = 27;

// Words that match no entry get the first one, so the constructor has a banner whatever the
// catalogue holds.
const BannerWords& banner_2_in(std::string_view words) {
  for (const BannerWords& banner : BANNER_2_FORMS) {
    if (banner.words == words) return banner;
  }
  return BANNER_2_FORMS[0];
}

}  // namespace

Playfield::Playfield(Machine& machine, GameState& state, ObjectContact& contact, const Catalog& texts)
    : m(machine),
      state(state),
      contact_(contact),
      lives_label_(" " + texts[Text::STATUS_LIVES]),
      phase_label_(texts[Text::STATUS_PHASE]),
      score_label_(texts[Text::STATUS_SCORE] + " "),
      banner_2_(banner_2_in(texts[Text::TITLE_WORDS])) {}

// Drops the first character of the number's text, puts zeros before the rest and keeps the last
// five: " 250" becomes "0000250" and then "00250".
std::string Playfield::SCORE_TEXT(int16_t n) {
  const std::string digits = "0000" + NUMBER_TEXT(n).substr(1, SCORE_DIGITS);
  return digits.substr(digits.size() - SCORE_DIGITS);
}

void Playfield::DRAW_STATUS_LINE() {
  m.display.SET_CURSOR(1, 1);
  m.display.PRINT_TEXT(lives_label_, false);
  m.display.PRINT_NUMBER(state.VIDAS);
  m.display.TAB_TO(PHASE_COLUMN);
  m.display.PRINT_TEXT(phase_label_, false);
  m.display.PRINT_NUMBER(state.FASE);
  m.display.TAB_TO(SCORE_COLUMN);
  m.display.PRINT_TEXT(score_label_, false);
  m.display.PRINT_TEXT(SCORE_TEXT(state.PUNTOS), false);
}

}  // namespace rebote
