// The instructions screen: the centred instruction text under a title bar.
#pragma once

#include "game/game.h"
#include "game/screen.h"
#include "platform/machine.h"

namespace rebote {

class Instructions {
 public:
  Instructions(Machine& machine, KeyWait& key_wait) : m(machine), key_wait_(key_wait) {}

  Screen INSTRUCCIONES();

 private:
  void draw_instructions_title();

  Machine& m;
  KeyWait& key_wait_;
};

}  // namespace rebote
