// Placeholders for the game until it is written: the game returns to the menu.
#include "shell/program.h"

namespace rebote {

Screen Program::JUGAR() { return Screen::MAIN_MENU; }
Screen Program::START_PHASE() { return Screen::MAIN_MENU; }
FrameOutcome Program::GAME_FRAME() { return FrameOutcome::Terminate; }
Screen Program::LOSE_LIFE() { return Screen::MAIN_MENU; }
Screen Program::PHASE_CLEARED() { return Screen::MAIN_MENU; }
void Program::DRAW_PHASE() {}
void Program::DRAW_STATUS_LINE() {}
void Program::ADD_HOLE() {}
void Program::MOVE_HOLES() {}
void Program::SET_UP_OBJECTS() {}
void Program::MOVE_OBJECTS() {}

}  // namespace rebote
