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
  int16_t KEY_TABLE_BASE = 0;
  std::array<int16_t, CONTROL_KEY_COUNT + 1> CONTROL_KEYS{};  // 1..4
  std::string MUSIC_ITEM;

 private:
  TraceSink* trace_ = nullptr;
  KeyboardRoutine keyboard_routine_{m};
};

}  // namespace rebote
