// Every room of the program, wired to one machine: each holds references to just what it touches.
#pragma once

#include "game/control_keys.h"
#include "game/frame_record.h"
#include "game/game.h"
#include "lowlevel/keyboard_routine.h"
#include "music/music_feeder.h"
#include "platform/machine.h"
#include "playfield/game_state.h"
#include "playfield/playfield.h"
#include "shell/game_end.h"
#include "shell/instructions.h"
#include "shell/main_menu.h"
#include "shell/record_screen.h"
#include "shell/redefine_keys.h"

namespace rebote {

// The keyboard routine, the control keys and the game's variables are shared;
// every other member is one room. The keyboard routine's WAIT_KEY serves every screen.
struct Rooms {
  Rooms(Machine& machine, FrameSink* trace)
      : keyboard(machine),
        music(machine),
        playfield(machine, state),
        menu(machine, keyboard, keys, playfield, music),
        redefinition(machine, keyboard, keys),
        instructions(machine, keyboard),
        records(machine, keyboard),
        game_end(machine, keyboard, state, playfield, records),
        game(machine, state, playfield, keys, keyboard, trace) {}
  Rooms(const Rooms&) = delete;
  Rooms& operator=(const Rooms&) = delete;

  KeyboardRoutine keyboard;
  ControlKeys keys;
  GameState state;
  MusicFeeder music;
  Playfield playfield;
  MainMenu menu;
  KeyRedefinition redefinition;
  Instructions instructions;
  RecordScreen records;
  GameEnd game_end;
  Game game;
};

}  // namespace rebote
