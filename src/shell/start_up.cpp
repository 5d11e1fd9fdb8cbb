// Start-up, the main menu that every screen returns to, quitting, and the wait for a key.
#include <array>

#include "shell/data_list.h"
#include "shell/program.h"

namespace rebote {

namespace {

// Drives the program as a chain of screens: each screen method returns the one to enter next, and
// the loop goes on until Ended. Start-up loads two binary blocks, empties the key buffer and sets
// the control keys before the first menu. The menu polls the keyboard by calling TECLADO(2) and
// then reading the mailbox, and tops up the music queue between polls. Quitting turns the music
// off and leaves a cleared 80-column text screen.
constexpr long PINCHA_OFFSET = 0;
constexpr long TECLAINT_OFFSET = -512;  // FE00h
constexpr int16_t KEY_TABLE_BASE_VALUE = -256;  // FF00h
constexpr long MAILBOX_LOWEST = -2;   // FFFEh
constexpr int NO_KEY = 128;
constexpr int SCAN_ESC = 1;
constexpr int SCAN_KEY_1 = 2;
constexpr int SCAN_KEY_2 = 3;
constexpr int SCAN_KEY_3 = 4;
constexpr int SCAN_KEY_4 = 5;
constexpr int SCAN_KEY_5 = 6;
constexpr int CLICK_HZ = 900;
constexpr double CLICK_TICKS = 0.1;
constexpr int MUSIC_LOW_WATER = 3;
constexpr int TYPE_AHEAD_FLUSH_READS = 20;
constexpr int MENU_COLUMN = 6;

struct MenuLine {
  int row;
  std::string_view text;
};
constexpr std::array<MenuLine, 5> MENU_LINES = {{
    {13, "1-JUGAR"},
    {15, "2-REDEFINIR"},
    {17, "3-INSTRUCCIONES"},
    {19, "4-RECORDS"},
    {21, "5-TERMINAR"},
}};

}  // namespace

std::string_view screen_name(Screen screen) {
  switch (screen) {
    case Screen::START_UP: return "START_UP";
    case Screen::MAIN_MENU: return "MAIN_MENU";
    case Screen::JUGAR: return "JUGAR";
    case Screen::START_PHASE: return "START_PHASE";
    case Screen::LOSE_LIFE: return "LOSE_LIFE";
    case Screen::PHASE_CLEARED: return "PHASE_CLEARED";
    case Screen::ENHORABUENA: return "ENHORABUENA";
    case Screen::GAME_END: return "GAME_END";
    case Screen::REDEFINIR_TECLADO: return "REDEFINIR_TECLADO";
    case Screen::INSTRUCCIONES: return "INSTRUCCIONES";
    case Screen::TABLA_DE_RECORDS: return "TABLA_DE_RECORDS";
    case Screen::TERMINAR: return "TERMINAR";
    case Screen::Ended: return "Ended";
  }
  return "";
}

void Program::run() {
  Screen next = Screen::START_UP;
  while (next != Screen::Ended) next = enter(next);
}

Screen Program::enter(Screen screen) {
  // Reported before the screen runs, so the trace names a screen even if an exception then ends
  // the run. Ended is not reported from run(), which stops before entering it.
  if (trace_ != nullptr) trace_->screen(m.tick(), screen_name(screen));
  switch (screen) {
    case Screen::START_UP: return START_UP();
    case Screen::MAIN_MENU: return MAIN_MENU();
    case Screen::JUGAR: return JUGAR();
    case Screen::START_PHASE: return START_PHASE();
    case Screen::LOSE_LIFE: return LOSE_LIFE();
    case Screen::PHASE_CLEARED: return PHASE_CLEARED();
    case Screen::ENHORABUENA: return ENHORABUENA();
    case Screen::GAME_END: return GAME_END();
    case Screen::REDEFINIR_TECLADO: return REDEFINIR_TECLADO();
    case Screen::INSTRUCCIONES: return INSTRUCCIONES();
    case Screen::TABLA_DE_RECORDS: return TABLA_DE_RECORDS();
    case Screen::TERMINAR: return TERMINAR();
    case Screen::Ended: break;
  }
  return Screen::Ended;
}

Screen Program::START_UP() {
  m.LOAD_BLOCK("PINCHA.BIN", PINCHA_OFFSET);
  m.LOAD_BLOCK("TECLAINT.BIN", TECLAINT_OFFSET);
  m.display.SCREEN_MODE(1);
  m.display.HIDE_KEY_LINE();
  m.display.CLEAR_SCREEN();
  while (!m.READ_KEY().empty()) {
  }
  TECLADO(1);
  // The base must be set before the loop below, which adds it to each scan code: 30 becomes -226,
  // the signed form of FF1Eh.
  KEY_TABLE_BASE = KEY_TABLE_BASE_VALUE;
  m.data().RESTORE_TO(ITEM_DEFAULT_KEYS);
  const long count = m.data().READ_NUMBER();
  for (long i = 1; i <= count; ++i) {
    const long scan = m.data().READ_NUMBER();
    // Numbers beyond the last control key are still read, but dropped.
    if (i <= CONTROL_KEY_COUNT) CONTROL_KEYS[static_cast<size_t>(i)] = static_cast<int16_t>(KEY_TABLE_BASE + scan);
  }
  take_starting_keys();
  return Screen::MAIN_MENU;
}

void Program::take_starting_keys() {
  // If nothing is set yet, the keys just read are remembered as plain scan codes, without the
  // base, so that each fits a byte. If starting_keys already holds a value, it replaces the keys
  // just read.
  if (!starting_keys) {
    starting_keys.emplace();
    for (size_t i = 0; i < CONTROL_KEY_COUNT; ++i) {
      (*starting_keys)[i] = static_cast<uint8_t>(CONTROL_KEYS[i + 1] - KEY_TABLE_BASE);
    }
    return;
  }
  for (size_t i = 0; i < CONTROL_KEY_COUNT; ++i) {
    CONTROL_KEYS[i + 1] = static_cast<int16_t>(KEY_TABLE_BASE + (*starting_keys)[i]);
  }
}

Screen Program::MAIN_MENU() {
  MUSIC_RESTART();
  m.display.SCREEN_MODE(1);
  m.display.TEXT_WIDTH(40);
  m.display.SET_COLOR(std::nullopt, std::nullopt, 3);
  DRAW_TITLE();
  for (const MenuLine& line : MENU_LINES) print_line_at(line.row, MENU_COLUMN, line.text);
  for (;;) {
    TECLADO(2);
    const int key = PEEK(MAILBOX_LOWEST);
    // Sounds on each pass while a key is held, even one that is not a choice; 128 means that none
    // is down.
    if (key < NO_KEY) m.TONE(CLICK_HZ, CLICK_TICKS);
    switch (key) {
      case SCAN_KEY_1:
        MUSIC_DRAIN();
        return Screen::JUGAR;
      case SCAN_KEY_2: return Screen::REDEFINIR_TECLADO;
      case SCAN_KEY_3: return Screen::INSTRUCCIONES;
      case SCAN_KEY_4: return Screen::TABLA_DE_RECORDS;
      case SCAN_KEY_5:
      case SCAN_ESC: return Screen::TERMINAR;
      default: break;
    }
    // Reached only when the key was not a choice, so the queue is topped up while the menu waits
    // and not on the way out.
    if (m.MUSIC_QUEUE_COUNT() < MUSIC_LOW_WATER) MUSIC_REFILL();
  }
}

Screen Program::TERMINAR() {
  m.MUSIC_OFF();
  MUSIC_DRAIN();
  TECLADO(0);
  m.display.SCREEN_MODE(0);
  m.display.TEXT_WIDTH(80);
  m.display.CLEAR_SCREEN();
  return Screen::Ended;
}

void Program::print_line_at(int row, int column, std::string_view text, bool line_end) {
  m.display.SET_CURSOR(row, column);
  m.display.PRINT_TEXT(text, line_end);
}

void Program::WAIT_KEY() {
  // The key that led here must be released first, or it could end the wait at once.
  do {
    TECLADO(2);
  } while (PEEK(MAILBOX_LOWEST) != NO_KEY);
  TECLADO(0);
  // Discards keys typed earlier. READ_KEY gives an empty string when nothing is waiting, so some
  // of these reads may find nothing.
  for (int i = 0; i < TYPE_AHEAD_FLUSH_READS; ++i) m.READ_KEY();
  while (m.READ_KEY().empty()) {
  }
  TECLADO(1);
}

}  // namespace rebote
