// The places the main flow jumps to.
#pragma once

namespace rebote {

// Each screen returns the next one, and one loop runs them, so screens never nest.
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

inline constexpr int SCREEN_COUNT = static_cast<int>(Screen::Ended);

}  // namespace rebote
