// The instructions screen: the centred instruction text under a title bar.
#pragma once

#include "game/game.h"
#include "game/screen.h"
#include "platform/machine.h"
#include "texts/catalog.h"

namespace rebote {

class Instructions {
 public:
  Instructions(Machine& machine, KeyWait& key_wait, const Catalog& texts)
      : m(machine), key_wait_(key_wait), texts_(texts) {}

  Screen INSTRUCCIONES();

 private:
  void draw_instructions_title();

  Machine& m;
  KeyWait& key_wait_;
  const Catalog& texts_;
};

}  // namespace rebote
