// Start-up, the main menu that every screen returns to, and quitting.
#include "shell/main_menu.h"

#include <array>

#include "data/data_list.h"
#include "platform/scan_codes.h"
#include "shell/screen_text.h"

namespace rebote {

namespace {

// START_UP loads the two blocks, sets the screen and fills the control keys; MAIN_MENU then polls
// the keyboard mailbox until a key picks a screen, topping up the music queue between polls.
// TERMINAR stops the music, puts the text screen back and ends the chain of screens.
constexpr long PINCHA_OFFSET = 0;
constexpr int CLICK_HZ = 900;
constexpr double CLICK_TICKS = 0.1;
constexpr int MUSIC_LOW_WATER = 3;
constexpr std::array<Text, 5> MENU_LINES = {Text::MENU_PLAY, Text::MENU_REDEFINE, Text::MENU_INSTRUCTIONS,
                                            Text::MENU_RECORDS, Text::MENU_QUIT};

}  // namespace

Screen MainMenu::START_UP() {
  m.LOAD_BLOCK("PINCHA.BIN", PINCHA_OFFSET);
  m.LOAD_BLOCK("TECLAINT.BIN", HANDLER_OFFSET);
  m.display.SCREEN_MODE(1);
  m.display.HIDE_KEY_LINE();
  m.display.CLEAR_SCREEN();
  // Keys already waiting are thrown away.
  while (!m.READ_KEY().empty()) {
  }
  keyboard_.TECLADO(1);
  keys_.KEY_TABLE_BASE = KEY_TABLE_BASE_ADDRESS;
  m.data().RESTORE_TO(ITEM_DEFAULT_KEYS);
  const long count = m.data().READ_NUMBER();
  for (long i = 1; i <= count; ++i) {
    const long scan = m.data().READ_NUMBER();
    // Entries beyond the control keys are still read, but not stored. CONTROL_KEYS is filled from
    // index 1.
    if (i <= CONTROL_KEY_COUNT)
      keys_.CONTROL_KEYS[static_cast<size_t>(i)] = static_cast<int16_t>(keys_.KEY_TABLE_BASE + scan);
  }
  take_starting_keys();
  return Screen::MAIN_MENU;
}

// Runs after the defaults are in CONTROL_KEYS. With no starting scans set, the defaults are
// recorded as such; otherwise the given scans overwrite them. The scans count from 0 and the keys
// from 1, so scan 0 goes to key 1.
void MainMenu::take_starting_keys() {
  if (!keys_.starting_scans) {
    keys_.starting_scans = control_key_scans(keys_);
    return;
  }
  for (size_t i = 0; i < CONTROL_KEY_COUNT; ++i) {
    keys_.CONTROL_KEYS[i + 1] = static_cast<int16_t>(keys_.KEY_TABLE_BASE + (*keys_.starting_scans)[i]);
  }
}

Screen MainMenu::MAIN_MENU() {
  music_.MUSIC_RESTART();
  m.display.SCREEN_MODE(1);
  m.display.TEXT_WIDTH(40);
  m.display.SET_COLOR(std::nullopt, std::nullopt, 3);
  playfield_.DRAW_TITLE();
  for (const Text line : MENU_LINES) print_placed(m.display, text_entry(line).place, texts_[line]);
  for (;;) {
    keyboard_.TECLADO(2);
    const int key = m.PEEK(MAILBOX_LOWEST_KEY);
    // The click sounds for a key the menu does not use as well, since the test comes before the
    // choice.
    if (key < NO_KEY_HELD) m.TONE(CLICK_HZ, CLICK_TICKS);
    switch (key) {
      // Only the choice to play drains the music queue here; the other screens are entered with it
      // as it is.
      case SCAN_KEY_1: music_.MUSIC_DRAIN(); return Screen::JUGAR;
      case SCAN_KEY_2: return Screen::REDEFINIR_TECLADO;
      case SCAN_KEY_3: return Screen::INSTRUCCIONES;
      case SCAN_KEY_4: return Screen::TABLA_DE_RECORDS;
      case SCAN_KEY_5:
      case SCAN_ESC: return Screen::TERMINAR;
      default: break;
    }
    if (m.MUSIC_QUEUE_COUNT() < MUSIC_LOW_WATER) music_.MUSIC_REFILL();
  }
}

Screen MainMenu::TERMINAR() {
  m.MUSIC_OFF();
  music_.MUSIC_DRAIN();
  keyboard_.TECLADO(0);
  m.display.SCREEN_MODE(0);
  m.display.TEXT_WIDTH(80);
  m.display.CLEAR_SCREEN();
  return Screen::Ended;
}

}  // namespace rebote
