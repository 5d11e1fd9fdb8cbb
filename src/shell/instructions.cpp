// The instructions screen: the centred instruction text under a title bar.
#include "shell/instructions.h"

#include <string>
#include <string_view>

#include "data/data_list.h"
#include "lowlevel/random_below.h"
#include "platform/number_format.h"
#include "shell/screen_text.h"

namespace rebote {

namespace {

// Sets up the text screen, draws the title bar, then reads the data items from ITEM_INSTRUCTIONS
// up to the end mark. Each item is looked up in the catalog and printed centred, and an empty line
// changes the colour for what follows. A key press then leads back to the main menu.
constexpr int SCREEN_COLUMNS = 40;
constexpr std::string_view BAR_BLANKS = "                                        ";  // 40 blanks
constexpr int TEXT_FIRST_ROW = 3;
constexpr std::string_view END_OF_TEXT = "*";
constexpr int TITLE_FOREGROUND = 15;
constexpr int BAR_BACKGROUND = 12;
constexpr int FIRST_PARAGRAPH_FOREGROUND = 14;
constexpr int PARAGRAPH_FOREGROUND_BASE = 10;  // the later paragraphs take 10..15
constexpr int PARAGRAPH_FOREGROUND_CHOICES = 6;

}  // namespace

void Instructions::draw_instructions_title() {
  m.display.SET_COLOR(TITLE_FOREGROUND, BAR_BACKGROUND);
  m.display.PRINT_TEXT(BAR_BLANKS, true);
  m.display.SET_COLOR(std::nullopt, 0);
  const Place& title = text_entry(Text::INSTRUCTIONS_TITLE).place;
  print_line_at(m.display, title.row, title.column, padded_to(title, texts_[Text::INSTRUCTIONS_TITLE]));
}

Screen Instructions::INSTRUCCIONES() {
  m.display.SCREEN_MODE(0);
  m.display.TEXT_WIDTH(SCREEN_COLUMNS);
  m.display.SET_COLOR(TITLE_FOREGROUND, 0);
  m.display.CLEAR_SCREEN();
  draw_instructions_title();
  m.display.SET_CURSOR(TEXT_FIRST_ROW, 1);
  m.display.SET_COLOR(FIRST_PARAGRAPH_FOREGROUND, 0);
  m.data().RESTORE_TO(ITEM_INSTRUCTIONS);
  for (;;) {
    const std::string item = m.data().READ_ITEM();
    // The mark is compared with the raw item, before the catalog lookup, so a translated line
    // cannot end the text early.
    if (item == END_OF_TEXT) break;
    const std::string line = texts_.item(INSTRUCTION_LINES_GROUP.context, item);
    // A line of 20 gives (41 - 20) / 2 = 10.5, rounded to the even column 10; one of 18 gives
    // 11.5, so 12. The cast keeps the subtraction signed: a longer line gives a small or negative
    // column, not a huge unsigned one.
    const double centre = (SCREEN_COLUMNS + 1 - static_cast<double>(line.size())) / 2;
    m.display.TAB_TO(static_cast<int>(round_half_even(centre)));
    m.display.PRINT_TEXT(line, true);
    if (line.empty()) {
      const int choice = random_below(m, PARAGRAPH_FOREGROUND_CHOICES);
      m.display.SET_COLOR(PARAGRAPH_FOREGROUND_BASE + choice);
    }
  }
  keyboard_.WAIT_KEY();
  return Screen::MAIN_MENU;
}

}  // namespace rebote
