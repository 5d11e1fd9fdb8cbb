// The program: its screens and procedures, the game state and the tables they share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/game_state.h"
#include "lowlevel/block_routines.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "shell/records.h"
#include "shell/trace.h"

namespace rebote {

// The places the main flow jumps to. Each screen returns the next one, and
// one loop runs them, so screens never nest.
enum class Screen {
  START_UP,
  MAIN_MENU,
  JUGAR,
  START_PHASE,
  LOSE_LIFE,
  PHASE_CLEARED,
  ENHORABUENA,
  GAME_END,
  REDEFINIR_TECLADO,
  INSTRUCCIONES,
  TABLA_DE_RECORDS,
  TERMINAR,
  Ended,
};

std::string_view screen_name(Screen screen);

// How a game frame ends.
enum class FrameOutcome { Next, LoseLife, PhaseCleared, Terminate };

inline constexpr int CONTROL_KEY_COUNT = 4;
inline constexpr int IZQUIERDA = 1;
inline constexpr int DERECHA = 2;
inline constexpr int SALTO = 3;
inline constexpr int PAUSA = 4;

class Program {
 public:
  explicit Program(Machine& machine, TraceSink* trace = nullptr) : m(machine), trace_(trace) {}

  // Runs the main flow from START_UP until the program ends.
  void run();
  Screen enter(Screen screen);

  // The shell.
  Screen START_UP();
  Screen MAIN_MENU();
  Screen TERMINAR();
  void WAIT_KEY();
  Screen REDEFINIR_TECLADO();
  Screen INSTRUCCIONES();
  Screen TABLA_DE_RECORDS();
  Screen ENHORABUENA();
  Screen GAME_END();

  // The game.
  Screen JUGAR();
  Screen START_PHASE();
  FrameOutcome GAME_FRAME();
  Screen LOSE_LIFE();
  Screen PHASE_CLEARED();

  // The playfield.
  void DRAW_PHASE();
  void DRAW_STATUS_LINE();
  void ADD_HOLE();
  void MOVE_HOLES();
  void SET_UP_OBJECTS();
  void MOVE_OBJECTS();
  void DRAW_TITLE();

  // The tune feeder.
  void MUSIC_RESTART();
  void MUSIC_REFILL();
  void MUSIC_DRAIN();

  // The low-level routines.
  void WINPOKE(int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
    rebote::WINPOKE(m.memory, row, column, rows, words, picture);
  }
  void WINXOR(int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
    rebote::WINXOR(m.memory, row, column, rows, words, picture);
  }
  void TECLADO(int16_t code) { keyboard_routine_.TECLADO(code); }
  uint8_t PEEK(long address) const { return m.PEEK(address); }

  Machine& m;
  GameState state;
  // --- game members (owned by the game code) ---
  FrameOutcome BALL_STEP();
  void REDRAW_BALL();
  void CONTACT_TEST();
  static std::string SCORE_TEXT(int16_t n);
  long frames_played() const { return frame_count_; }

 private:
  void report_frame();
  long frame_count_ = 0;      // game frames since the program started
  FrameRecord frame_record_;  // reused for every frame line of the trace

 public:
  // --- end of game members ---
  // --- screens members (owned by the screens code) ---
  // The high-score table of the run and the name typed for the last record.
  RecordTable records;
  std::string PLAYER_NAME;
  void INSERT_RECORD();

 private:
  // Helpers of the screens around the game.
  void draw_record_title();
  void draw_record_entry(int entry);
  void draw_redefine_title();
  void show_reserved_key();
  int wait_control_key(const std::array<int, CONTROL_KEY_COUNT + 1>& chosen, int action);
  std::string data_item_after(int first_item, long count);
  void draw_instructions_title();
  void graphics_text_colour(int colour);
  // Writes text at a row and column, with a line end unless told otherwise.
  void print_line_at(int row, int column, std::string_view text, bool line_end = true);
  void enter_player_name();

 public:
  // --- end of screens members ---
  int16_t KEY_TABLE_BASE = 0;
  std::array<int16_t, CONTROL_KEY_COUNT + 1> CONTROL_KEYS{};  // 1..4
  std::string MUSIC_ITEM;
  // Where the high scores are kept between runs, if the player asked for it.
  const RecordStore* record_file = nullptr;

 private:
  TraceSink* trace_ = nullptr;
  KeyboardRoutine keyboard_routine_{m};
};

}  // namespace rebote
