// The line of lives, phase and score on the top text row of the playfield.
#include <algorithm>
#include <array>
#include <charconv>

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

}  // namespace

// The text of the line, built without the heap: it is built for every redraw.
class StatusCells {
 public:
  std::string_view text() const { return {cells_.data(), size_}; }
  bool fits() const { return fits_; }
  void put(std::string_view text) {
    if (text.size() > cells_.size() - size_) {
      fits_ = false;
      return;
    }
    std::copy(text.begin(), text.end(), cells_.begin() + static_cast<long>(size_));
    size_ += text.size();
  }
  // As the number is printed: a blank or a minus sign, the digits and a blank.
  void put_number(long value) {
    put(value < 0 ? "-" : " ");
    put(digits(value));
    put(" ");
  }
  // As SCORE_TEXT: the digits, no more than five, with leading zeros to five.
  void put_score(int16_t value) {
    const std::string_view all = digits(value).substr(0, SCORE_DIGITS);
    put(std::string_view("00000").substr(all.size()));
    put(all);
  }
  // Blanks up to the column before `column`, as the tab stop does; it does not fit where the
  // line has passed that column (the tab stop would begin a new line).
  void pad_to(int column) {
    if (static_cast<int>(size_) + 1 > column) fits_ = false;
    while (fits_ && static_cast<int>(size_) + 1 < column) put(" ");
  }

 private:
  std::string_view digits(long value) {
    const unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    const auto end = std::to_chars(number_.data(), number_.data() + number_.size(), magnitude).ptr;
    return {number_.data(), static_cast<size_t>(end - number_.data())};
  }

  std::array<char, STATUS_CELLS_CAPACITY> cells_{};
  std::array<char, 24> number_{};
  size_t size_ = 0;
  bool fits_ = true;
};

namespace {}  // namespace

std::string Playfield::SCORE_TEXT(int16_t n) {
  const std::string digits = "0000" + NUMBER_TEXT(n).substr(1, SCORE_DIGITS);
  return digits.substr(digits.size() - SCORE_DIGITS);
}

// The status line is redrawn many times a frame with the same text; where
// nothing but this line has been written to the screen since it was last drawn,
// only the cells that differ are drawn again, which leaves the same screen. The
// same figures as last time give the same cells, and then only the cursor moves.
void Playfield::DRAW_STATUS_LINE() {
  Display& display = m.display;
  StatusLineShown& shown = shown_status_;
  const std::array<int16_t, 3> figures{state.VIDAS, state.FASE, state.PUNTOS};
  const bool screen_unchanged = shown.screen_writes == display.screen_writes() &&
                                shown.colour == display.text_colour() && shown.mode == display.adapter_mode();
  if (screen_unchanged && shown.size > 0 && shown.figures == figures) {
    display.SET_CURSOR(STATUS_ROW, static_cast<int>(shown.size) + 1);
    return;
  }
  StatusCells built;
  const std::optional<std::string_view> cells =
      display.graphics_mode() ? status_cells(built, display.width()) : std::nullopt;
  if (cells && screen_unchanged && shown.size == cells->size()) {
    for (size_t i = 0; i < cells->size(); ++i) {
      if ((*cells)[i] != shown.cells[i])
        display.draw_text_cell(STATUS_ROW, static_cast<int>(i) + 1, static_cast<uint8_t>((*cells)[i]));
    }
    display.SET_CURSOR(STATUS_ROW, static_cast<int>(cells->size()) + 1);
  } else {
    draw_status_line_in_full();
  }
  shown.size = cells ? cells->size() : 0;
  shown.figures = figures;
  if (cells) std::copy(cells->begin(), cells->end(), shown.cells.begin());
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
std::optional<std::string_view> Playfield::status_cells(StatusCells& cells, int width) const {
  cells.put(LIVES_LABEL);
  cells.put_number(state.VIDAS);
  cells.pad_to(PHASE_COLUMN);
  cells.put(PHASE_LABEL);
  cells.put_number(state.FASE);
  cells.pad_to(SCORE_COLUMN);
  cells.put(SCORE_LABEL);
  cells.put_score(state.PUNTOS);
  if (!cells.fits() || static_cast<int>(cells.text().size()) >= width) return std::nullopt;
  return cells.text();
}

}  // namespace rebote
