// The screen of the high-score table, and keeping a new entry in it.
#include "shell/record_screen.h"

#include <string>
#include <utility>

#include "platform/number_format.h"
#include "shell/screen_text.h"

namespace rebote {

namespace {

// Draws the title band and the numbered entries from the shared record table, then waits for a
// key. keep() is the way in for a new entry: it changes the table in memory and hands the whole of
// it to the store, if there is one.
constexpr int FIRST_ENTRY_ROW = 9;  // entry i stands on row 9 + 2i
constexpr int ENTRY_COLUMN = 11;
constexpr int SCORE_END_COLUMN = 29;

}  // namespace

// Without a store the entry lasts only as long as the table in memory. The count goes up after
// save() returns, so a save that throws is not counted.
void RecordScreen::keep(int16_t score, std::string name) {
  records_.insert(score, std::move(name));
  if (store_ == nullptr) return;
  store_->save(records_);
  ++saves_;
}

void RecordScreen::draw_record_title() {
  m.display.SET_COLOR(1, 15);
  const Place& title = text_entry(Text::RECORDS_TITLE).place;
  // Blank rows of the title's width above and below make a band three rows high.
  const std::string band(static_cast<size_t>(title.width), ' ');
  print_line_at(m.display, title.row, title.column, padded_to(title, texts_[Text::RECORDS_TITLE]));
  print_line_at(m.display, title.row - 1, title.column, band);
  print_line_at(m.display, title.row + 1, title.column, band);
}

void RecordScreen::draw_record_entry(int i) {
  const auto slot = static_cast<size_t>(i);
  const int row = FIRST_ENTRY_ROW + 2 * i;
  const std::string score = NUMBER_TEXT(records_.RECORD_SCORE[slot]);
  m.display.SET_COLOR(10, 0);
  m.display.SET_CURSOR(row, ENTRY_COLUMN);
  m.display.PRINT_NUMBER(i);
  m.display.PRINT_TEXT("- ", false);
  // The default name is written into the table itself, not just shown, so a later save hands it on
  // too.
  if (records_.RECORD_NAME[slot].empty()) records_.RECORD_NAME[slot] = DEFAULT_RECORD_NAME;
  m.display.SET_COLOR(14);
  m.display.PRINT_TEXT(records_.RECORD_NAME[slot], false);
  m.display.SET_COLOR(11);
  // Aligns the scores on their last character: one of 4 characters starts at 29 + 1 - 4 = 26 and
  // ends in column 29.
  m.display.SET_CURSOR(row, SCORE_END_COLUMN + 1 - static_cast<int>(score.size()));
  m.display.PRINT_TEXT(score, false);
}

Screen RecordScreen::TABLA_DE_RECORDS() {
  m.display.SCREEN_MODE(0);
  m.display.SET_COLOR(15, 0);
  m.display.TEXT_WIDTH(40);
  m.display.CLEAR_SCREEN();
  draw_record_title();
  for (int i = 1; i <= RECORD_ENTRIES; ++i) draw_record_entry(i);
  keyboard_.WAIT_KEY();
  return Screen::MAIN_MENU;
}

}  // namespace rebote
