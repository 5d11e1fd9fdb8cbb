// The line of lives, phase and score on the top text row of the playfield.
#include "platform/number_format.h"
#include "playfield/playfield.h"

namespace rebote {

namespace {

constexpr size_t SCORE_DIGITS = 5;
constexpr int STATUS_ROW = 1;
constexpr int PHASE_COLUMN = 15;
constexpr int SCORE_COLUMN = 27;
constexpr std::string_view LIVES_LABEL = " VIDAS:";
constexpr std::string_view PHASE_LABEL = "FASE:";
constexpr std::string_view SCORE_LABEL = "PUNTOS: ";

// Blanks from the end of line up to the column before `column`, as the tab
// stop does; false where the line has passed it (the tab stop would begin a new line).
bool pad_to(std::string& line, int column) {
  if (static_cast<int>(line.size()) + 1 > column) return false;
  line.resize(static_cast<size_t>(column - 1), ' ');
  return true;
}

}  // namespace

std::string Playfield::SCORE_TEXT(int16_t n) {
  const std::string digits = "0000" + NUMBER_TEXT(n).substr(1, SCORE_DIGITS);
  return digits.substr(digits.size() - SCORE_DIGITS);
}

// The status line is redrawn many times a frame with the same text; where
// nothing but this line has been written to the screen since it was last drawn,
// only the cells that differ are drawn again, which leaves the same screen.
void Playfield::DRAW_STATUS_LINE() {
  Display& display = m.display;
  std::optional<std::string> cells = status_cells(display.width());
  StatusLineShown& shown = shown_status_;
  const bool unchanged_under_it = cells && display.graphics_mode() && shown.cells.size() == cells->size() &&
                                  shown.screen_writes == display.screen_writes() &&
                                  shown.colour == display.text_colour() && shown.mode == display.adapter_mode();
  if (unchanged_under_it) {
    for (size_t i = 0; i < cells->size(); ++i) {
      if ((*cells)[i] != shown.cells[i])
        display.draw_text_cell(STATUS_ROW, static_cast<int>(i) + 1, static_cast<uint8_t>((*cells)[i]));
    }
    display.SET_CURSOR(STATUS_ROW, static_cast<int>(cells->size()) + 1);
  } else {
    draw_status_line_in_full();
  }
  shown.cells = cells && display.graphics_mode() ? std::move(*cells) : std::string();
  shown.screen_writes = display.screen_writes();
  shown.colour = display.text_colour();
  shown.mode = display.adapter_mode();
}

void Playfield::draw_status_line_in_full() {
  m.display.SET_CURSOR(STATUS_ROW, 1);
  m.display.PRINT_TEXT(LIVES_LABEL, false);
  m.display.PRINT_NUMBER(state.VIDAS);
  m.display.TAB_TO(PHASE_COLUMN);
  m.display.PRINT_TEXT(PHASE_LABEL, false);
  m.display.PRINT_NUMBER(state.FASE);
  m.display.TAB_TO(SCORE_COLUMN);
  m.display.PRINT_TEXT(SCORE_LABEL, false);
  m.display.PRINT_TEXT(SCORE_TEXT(state.PUNTOS), false);
}

// The cells the full drawing writes from column 1, when they stay on the row
// and leave the cursor on it; nothing otherwise.
std::optional<std::string> Playfield::status_cells(int width) const {
  std::string line(LIVES_LABEL);
  line += NUMBER_TEXT(state.VIDAS) + " ";
  if (!pad_to(line, PHASE_COLUMN)) return std::nullopt;
  line += PHASE_LABEL;
  line += NUMBER_TEXT(state.FASE) + " ";
  if (!pad_to(line, SCORE_COLUMN)) return std::nullopt;
  line += SCORE_LABEL;
  line += SCORE_TEXT(state.PUNTOS);
  if (static_cast<int>(line.size()) >= width) return std::nullopt;
  return line;
}

}  // namespace rebote
