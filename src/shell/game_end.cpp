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
constexpr int NAME_ROW = 16;
constexpr int NAME_COLUMN = 5;

struct PlacedText {
  int row;
  int column;
  std::string_view text;
};
constexpr PlacedText PRAISE = {8, 14, "ERES MAGNIFICO"};
constexpr PlacedText CLIMBED = {10, 5, "HAS LOGRADO ESCALAR LAS 6 FASES"};
constexpr PlacedText CHEER = {20, 11, "!!! ENHORABUENA !!!"};
constexpr PlacedText SCORE_LABEL = {12, 14, "PUNTOS: "};
constexpr PlacedText NEW_RECORD = {14, 11, "!!! NUEVO RECORD !!!"};
constexpr std::string_view NAME_PROMPT = "INTRODUCE TU NOMBRE: ";

}  // namespace

void GameEnd::graphics_text_colour(int colour) { m.display.SET_COLOR(std::nullopt, std::nullopt, colour); }

Screen GameEnd::ENHORABUENA() {
  m.display.CLEAR_SCREEN();
  playfield_.DRAW_STATUS_LINE();
  graphics_text_colour(PRAISE_COLOUR);
  print_line_at(m.display, PRAISE.row, PRAISE.column, PRAISE.text);
  print_line_at(m.display, CLIMBED.row, CLIMBED.column, CLIMBED.text);
  WINXOR(m.memory, VICTORY_ROW, VICTORY_COLUMN, VICTORY_ROWS, VICTORY_WORDS, PIC_VICTORY);
  graphics_text_colour(CHEER_COLOUR);
  print_line_at(m.display, CHEER.row, CHEER.column, CHEER.text);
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
  m.display.SET_CURSOR(NAME_ROW, NAME_COLUMN);
  PLAYER_NAME = m.INPUT_LINE(NAME_PROMPT);
  m.display.SET_CURSOR(NAME_ROW, 1);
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
  m.display.SET_CURSOR(SCORE_LABEL.row, SCORE_LABEL.column);
  m.display.PRINT_TEXT(SCORE_LABEL.text, false);
  m.display.PRINT_NUMBER(state.PUNTOS);
  m.display.PRINT_TEXT("", true);
  if (records_.is_record(state.PUNTOS)) {
    print_line_at(m.display, NEW_RECORD.row, NEW_RECORD.column, NEW_RECORD.text);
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
