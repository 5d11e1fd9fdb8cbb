// The playfield: the scenery of a phase, the status line, the holes, the moving objects and the title.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "playfield/game_state.h"

namespace rebote {

class Playfield {
 public:
  Playfield(Machine& machine, GameState& state) : m(machine), state(state) {}

  void DRAW_PHASE();
  void DRAW_STATUS_LINE();
  void ADD_HOLE();
  void MOVE_HOLES();
  void SET_UP_OBJECTS();
  void MOVE_OBJECTS();
  void DRAW_TITLE();

  // The score in decimal with leading zeros to five digits.
  static std::string SCORE_TEXT(int16_t n);

 private:
  Machine& m;
  GameState& state;
};

}  // namespace rebote
