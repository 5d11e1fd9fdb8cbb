// The end of a game: the congratulations after the last phase, the final score and the name entry.
#pragma once

#include <string>

#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "playfield/game_state.h"
#include "playfield/playfield.h"
#include "shell/record_screen.h"
#include "texts/catalog.h"

namespace rebote {

class GameEnd {
 public:
  GameEnd(Machine& machine, KeyboardRoutine& keyboard, GameState& state, Playfield& playfield, RecordScreen& records,
          const Catalog& texts)
      : m(machine), keyboard_(keyboard), state(state), playfield_(playfield), records_(records), texts_(texts) {}

  Screen ENHORABUENA();
  Screen GAME_END();
  void INSERT_RECORD();
  // The name typed for the last record (empty before one).
  const std::string& player_name() const { return PLAYER_NAME; }

 private:
  void print_text(Text id);
  void graphics_text_colour(int colour);
  void enter_player_name();

  Machine& m;
  KeyboardRoutine& keyboard_;
  GameState& state;
  Playfield& playfield_;
  RecordScreen& records_;
  const Catalog& texts_;
  std::string PLAYER_NAME;  // the name typed for the last record
};

}  // namespace rebote
