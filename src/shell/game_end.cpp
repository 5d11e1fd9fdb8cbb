// The end of a game: the congratulations after the last phase, the final score and the name entry.
#include "shell/game_end.h"

#include <string>
#include <string_view>

#include "lowlevel/block_routines.h"
#include "lowlevel/pictures.h"
#include "shell/screen_text.h"

namespace rebote {

namespace {

constexpr int16_t VICTORY_ROW = 88;
constexpr int16_t VICTORY_COLUMN = 34;
constexpr int16_t VICTORY_ROWS = 56;
constexpr int16_t VICTORY_WORDS = 6;
constexpr int16_t WINNING_BONUS_POINTS = 2500;
constexpr int NAME_CHARACTERS = 8;
constexpr int SCREEN_COLUMNS = 40;

constexpr int PRAISE_COLOUR = 3;
constexpr int CHEER_COLOUR = 1;
constexpr int SCORE_COLOUR = 1;
constexpr int PROMPT_COLOUR = 2;

}  // namespace

void GameEnd::print_text(Text id) { print_placed(m.display, text_entry(id).place, texts_[id]); }

void GameEnd::graphics_text_colour(int colour) { m.display.SET_COLOR(std::nullopt, std::nullopt, colour); }

Screen GameEnd::ENHORABUENA() {
  m.display.CLEAR_SCREEN();
  playfield_.DRAW_STATUS_LINE();
  graphics_text_colour(PRAISE_COLOUR);
  print_text(Text::PRAISE);
  print_text(Text::CLIMBED);
  WINXOR(m.memory, VICTORY_ROW, VICTORY_COLUMN, VICTORY_ROWS, VICTORY_WORDS, PIC_VICTORY);
  graphics_text_colour(CHEER_COLOUR);
  print_text(Text::CHEER);
  state.PUNTOS = saturating_add(state.PUNTOS, WINNING_BONUS_POINTS);
  keyboard_.WAIT_KEY();
  return Screen::GAME_END;
}

// The name entry goes through the system keyboard service; the row it used,
// and the part of a long name that ran on into the next row, are blanked.
void GameEnd::enter_player_name() {
  keyboard_.TECLADO(0);
  PLAYER_NAME.clear();
  graphics_text_colour(PROMPT_COLOUR);
  m.display.SET_CURSOR(text_entry(Text::NAME_PROMPT).place.row, text_entry(Text::NAME_PROMPT).place.column);
  PLAYER_NAME = m.INPUT_LINE(texts_[Text::NAME_PROMPT] + " ");
  m.display.SET_CURSOR(text_entry(Text::NAME_PROMPT).place.row, 1);
  m.display.PRINT_TEXT(std::string(SCREEN_COLUMNS, ' '), false);
  m.display.PRINT_TEXT(std::string(PLAYER_NAME.size(), ' '), false);
  PLAYER_NAME = PLAYER_NAME.substr(0, NAME_CHARACTERS);
  while (!m.READ_KEY().empty()) {
  }
  keyboard_.TECLADO(1);
}

Screen GameEnd::GAME_END() {
  m.MUSIC_OFF();
  m.display.CLEAR_SCREEN();
  graphics_text_colour(SCORE_COLOUR);
  const Place& score_place = text_entry(Text::FINAL_SCORE).place;
  m.display.SET_CURSOR(score_place.row, score_place.column);
  m.display.PRINT_TEXT(texts_[Text::FINAL_SCORE] + " ", false);
  m.display.PRINT_NUMBER(state.PUNTOS);
  m.display.PRINT_TEXT("", true);
  if (records_.is_record(state.PUNTOS)) {
    print_text(Text::NEW_RECORD);
    enter_player_name();
    INSERT_RECORD();  // kept before the last key, so no way of ending the run loses it
  }
  keyboard_.WAIT_KEY();
  return Screen::MAIN_MENU;
}

void GameEnd::INSERT_RECORD() {
  if (records_.is_record(state.PUNTOS)) records_.keep(state.PUNTOS, PLAYER_NAME);
}

}  // namespace rebote
