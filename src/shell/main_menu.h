// Start-up, the main menu that every screen returns to, and quitting.
#pragma once

#include "game/control_keys.h"
#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "music/music_feeder.h"
#include "platform/machine.h"
#include "playfield/playfield.h"
#include "texts/catalog.h"

namespace rebote {

// Each screen method returns the next screen instead of calling it, so the caller's loop decides
// when it runs. START_UP has to come first, as it fills the shared control keys. The class holds
// references only: the objects passed in must outlive it.
class MainMenu {
 public:
  MainMenu(Machine& machine, KeyboardRoutine& keyboard, ControlKeys& keys, Playfield& playfield, MusicFeeder& music,
           const Catalog& texts)
      : m(machine), keyboard_(keyboard), keys_(keys), playfield_(playfield), music_(music), texts_(texts) {}

  Screen START_UP();
  Screen MAIN_MENU();
  Screen TERMINAR();

 private:
  void take_starting_keys();

  Machine& m;
  KeyboardRoutine& keyboard_;
  ControlKeys& keys_;
  Playfield& playfield_;
  MusicFeeder& music_;
  const Catalog& texts_;
};

}  // namespace rebote
