// Every room of the program, wired to one machine: each holds references to just what it touches.
#pragma once

#include <utility>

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
#include "texts/catalog.h"

namespace rebote {

// The keyboard routine, the control keys and the game's variables are shared;
// every other member is one room. The keyboard routine's WAIT_KEY serves every screen.
struct Rooms {
  Rooms(Machine& machine, FrameSink* trace, Catalog catalog = Catalog())
      : texts(std::move(catalog)),
        keyboard(machine),
        music(machine),
        playfield(machine, state, texts),
        menu(machine, keyboard, keys, playfield, music, texts),
        redefinition(machine, keyboard, keys, texts),
        instructions(machine, keyboard, texts),
        records(machine, keyboard, texts),
        game_end(machine, keyboard, state, playfield, records, texts),
        game(machine, state, playfield, keys, keyboard, trace) {}
  Rooms(const Rooms&) = delete;
  Rooms& operator=(const Rooms&) = delete;

  const Catalog texts;  // the language the rooms show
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
