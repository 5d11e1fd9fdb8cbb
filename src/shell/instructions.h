// The instructions screen: the centred instruction text under a title bar.
#pragma once

#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "texts/catalog.h"

namespace rebote {

class Instructions {
 public:
  Instructions(Machine& machine, KeyboardRoutine& keyboard, const Catalog& texts)
      : m(machine), keyboard_(keyboard), texts_(texts) {}

  Screen INSTRUCCIONES();

 private:
  void draw_instructions_title();

  Machine& m;
  KeyboardRoutine& keyboard_;
  const Catalog& texts_;
};

}  // namespace rebote
