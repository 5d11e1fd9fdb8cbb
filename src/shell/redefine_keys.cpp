// The key-redefinition screen: the player picks the four control keys one by one.
#include "shell/redefine_keys.h"

#include <array>
#include <string>
#include <string_view>

#include "data/data_list.h"
#include "platform/scan_codes.h"
#include "shell/screen_text.h"

namespace rebote {

namespace {

// Asks for a new key for each action in turn and turns the answers into the values kept in
// keys_.CONTROL_KEYS. Keys are polled: a TECLADO call comes first, then a PEEK of the mailbox cell
// that holds its result. The answers stay in a local array until the last question is done, so the
// old controls stand until then. Names come from the data list, whose read position is moved along
// the way.
constexpr int FIRST_ACTION_ROW = 9;  // action i asks on row 9 + 2i
constexpr int QUESTION_COLUMN = 32;
constexpr std::string_view MESSAGE_ERASER = "                                      ";  // 38 blanks

constexpr double SETTLE_SECONDS = 0.5;
constexpr double REFUSED_SECONDS = 1.0;
constexpr double DONE_SECONDS = 2.0;
constexpr int REFUSED_HZ = 400;
constexpr double REFUSED_TICKS = 1.0;
constexpr int ACCEPTED_HZ = 600;
constexpr double ACCEPTED_TICKS = 0.1;

constexpr int TITLE_FOREGROUND = 15;
constexpr int TITLE_BACKGROUND = 1;
constexpr int ACTION_FOREGROUND = 13;
constexpr int QUESTION_FOREGROUND = 28;  // light red, blinking
constexpr int MESSAGE_FOREGROUND = 10;
constexpr int KEY_NAME_FOREGROUND = 14;

}  // namespace

// Rewinds to first_item and reads count items, so a count of 1 gives first_item itself and 0 gives
// an empty string.
std::string KeyRedefinition::data_item_after(int first_item, long count) {
  m.data().RESTORE_TO(first_item);
  std::string item;
  for (long i = 0; i < count; ++i) item = m.data().READ_ITEM();
  return item;
}

void KeyRedefinition::draw_redefine_title() {
  m.display.SET_COLOR(TITLE_FOREGROUND, TITLE_BACKGROUND);
  const Place& title = text_entry(Text::REDEFINE_TITLE).place;
  const std::string band(static_cast<size_t>(title.width), ' ');
  print_line_at(m.display, title.row - 1, title.column, band);
  print_line_at(m.display, title.row, title.column, padded_to(title, texts_[Text::REDEFINE_TITLE]));
  print_line_at(m.display, title.row + 1, title.column, band, false);
}

void KeyRedefinition::show_reserved_key() {
  m.display.SET_COLOR(MESSAGE_FOREGROUND);
  const Place& message = text_entry(Text::RESERVED_KEY).place;
  print_placed(m.display, message, texts_[Text::RESERVED_KEY], false);
  m.TONE(REFUSED_HZ, REFUSED_TICKS);
  m.DELAY(REFUSED_SECONDS);
  // The blanks cover columns 1 to 38, and the message box, 35 wide from column 4, also ends at 38.
  print_line_at(m.display, message.row, 1, MESSAGE_ERASER, false);
}

// Waits until exactly one key is held that no earlier action has and that is not Esc.
int KeyRedefinition::wait_control_key(const std::array<int, CONTROL_KEY_COUNT + 1>& chosen, int action) {
  for (;;) {
    keyboard_.TECLADO(4);
    if (m.PEEK(MAILBOX_KEY_COUNT) != 1) continue;
    keyboard_.TECLADO(2);
    const int key = m.PEEK(MAILBOX_LOWEST_KEY);
    // The key can be let go between the two TECLADO calls, so a count of one does not guarantee a
    // key here.
    if (key == NO_KEY_HELD) continue;
    bool taken = false;
    for (int earlier = 1; earlier < action; ++earlier) taken = taken || chosen[static_cast<size_t>(earlier)] == key;
    // This also passes over the previous answer while it is still held down, so no wait for
    // release is needed between actions.
    if (taken) continue;
    if (key == SCAN_ESC) {
      show_reserved_key();
      continue;
    }
    return key;
  }
}

Screen KeyRedefinition::REDEFINIR_TECLADO() {
  m.display.SCREEN_MODE(0);
  m.display.TEXT_WIDTH(40);
  m.display.CLEAR_SCREEN();
  draw_redefine_title();
  // The key that opened this screen may still be down; without this wait it could be taken as the
  // first answer.
  do {
    keyboard_.TECLADO(2);
  } while (m.PEEK(MAILBOX_LOWEST_KEY) != NO_KEY_HELD);
  m.DELAY(SETTLE_SECONDS);
  m.data().RESTORE_TO(ITEM_ACTION_NAMES);
  const long actions = m.data().READ_NUMBER();
  std::array<int, CONTROL_KEY_COUNT + 1> chosen{};
  for (int i = 1; i <= actions && i <= CONTROL_KEY_COUNT; ++i) {
    const int row = FIRST_ACTION_ROW + 2 * i;
    m.display.SET_COLOR(ACTION_FOREGROUND, 0);
    m.display.SET_CURSOR(row, ACTION_NAMES_GROUP.place.column);
    // The list opens with the number of actions, hence i + 1: the name of action 1 is the second
    // item.
    m.display.PRINT_TEXT(texts_.item(ACTION_NAMES_GROUP.context, data_item_after(ITEM_ACTION_NAMES, i + 1)), true);
    m.display.SET_COLOR(QUESTION_FOREGROUND);
    m.display.SET_CURSOR(row, QUESTION_COLUMN);
    m.display.PRINT_TEXT("?", true);
    const int key = wait_control_key(chosen, i);
    m.TONE(ACCEPTED_HZ, ACCEPTED_TICKS);
    chosen[static_cast<size_t>(i)] = key;
    const std::string name = texts_.item(KEY_NAMES_GROUP.context, data_item_after(ITEM_KEY_NAMES, key));
    m.display.SET_COLOR(KEY_NAME_FOREGROUND);
    // The name's box ends at column 32, where the question mark stands, so the last character
    // overwrites the mark: a name of five characters starts at column 28.
    m.display.SET_CURSOR(row, KEY_NAMES_GROUP.place.start_column(static_cast<int>(name.size())));
    m.display.PRINT_TEXT(name, false);
  }
  for (int i = 1; i <= CONTROL_KEY_COUNT; ++i) {
    const auto slot = static_cast<size_t>(i);
    // With a base of -256, scan code 30 is stored as -226.
    keys_.CONTROL_KEYS[slot] = static_cast<int16_t>(keys_.KEY_TABLE_BASE + chosen[slot]);
  }
  ++redefinitions_;
  m.DELAY(DONE_SECONDS);
  return Screen::MAIN_MENU;
}

}  // namespace rebote
