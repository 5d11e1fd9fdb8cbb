// Placeholders for the screens around the game until they are written.
#include "shell/program.h"

namespace rebote {

void Program::DRAW_TITLE() {
  m.display.SCREEN_MODE(1);
  m.display.TEXT_WIDTH(40);
  m.display.CLEAR_SCREEN();
}
Screen Program::REDEFINIR_TECLADO() { return Screen::MAIN_MENU; }
Screen Program::INSTRUCCIONES() { return Screen::MAIN_MENU; }
Screen Program::TABLA_DE_RECORDS() { return Screen::MAIN_MENU; }
Screen Program::ENHORABUENA() { return Screen::GAME_END; }
Screen Program::GAME_END() { return Screen::MAIN_MENU; }

}  // namespace rebote
