// The dispatcher: one table of the screens with their names and handlers, and the loop that runs them.
#include "shell/program.h"

#include <stdexcept>

namespace rebote {

Program::Program(Machine& machine, TraceSink* trace)
    : m(machine), trace_(trace), rooms_(machine, trace), screens_(screen_table()) {
  for (size_t i = 0; i < screens_.size(); ++i) {
    if (screens_[i].screen != static_cast<Screen>(i)) throw std::logic_error("the screen table is out of order");
  }
}

std::array<Program::ScreenEntry, SCREEN_COUNT> Program::screen_table() {
  return {{
      {Screen::START_UP, "START_UP", [this] { return rooms_.menu.START_UP(); }},
      {Screen::MAIN_MENU, "MAIN_MENU", [this] { return rooms_.menu.MAIN_MENU(); }},
      {Screen::JUGAR, "JUGAR", [this] { return rooms_.game.JUGAR(); }},
      {Screen::START_PHASE, "START_PHASE", [this] { return rooms_.game.START_PHASE(); }},
      {Screen::LOSE_LIFE, "LOSE_LIFE", [this] { return rooms_.game.LOSE_LIFE(); }},
      {Screen::PHASE_CLEARED, "PHASE_CLEARED", [this] { return rooms_.game.PHASE_CLEARED(); }},
      {Screen::ENHORABUENA, "ENHORABUENA", [this] { return rooms_.game_end.ENHORABUENA(); }},
      {Screen::GAME_END, "GAME_END", [this] { return rooms_.game_end.GAME_END(); }},
      {Screen::REDEFINIR_TECLADO, "REDEFINIR_TECLADO", [this] { return rooms_.redefinition.REDEFINIR_TECLADO(); }},
      {Screen::INSTRUCCIONES, "INSTRUCCIONES", [this] { return rooms_.instructions.INSTRUCCIONES(); }},
      {Screen::TABLA_DE_RECORDS, "TABLA_DE_RECORDS", [this] { return rooms_.records.TABLA_DE_RECORDS(); }},
      {Screen::TERMINAR, "TERMINAR", [this] { return rooms_.menu.TERMINAR(); }},
  }};
}

void Program::run() {
  Screen next = Screen::START_UP;
  while (next != Screen::Ended) next = enter(next);
}

Screen Program::enter(Screen screen) {
  const auto index = static_cast<size_t>(screen);
  if (index >= screens_.size()) return Screen::Ended;
  const ScreenEntry& entry = screens_[index];
  if (trace_ != nullptr) trace_->screen(m.tick(), entry.name);
  return entry.handler();
}

}  // namespace rebote
