// The key-redefinition screen: the player picks the four control keys one by one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/control_keys.h"
#include "game/screen.h"
#include "lowlevel/keyboard_routine.h"
#include "platform/machine.h"
#include "texts/catalog.h"

namespace rebote {

class KeyRedefinition {
 public:
  KeyRedefinition(Machine& machine, KeyboardRoutine& keyboard, ControlKeys& keys, const Catalog& texts)
      : m(machine), keyboard_(keyboard), keys_(keys), texts_(texts) {}

  Screen REDEFINIR_TECLADO();
  // How many redefinitions have been finished: the four keys chosen and taken.
  uint64_t redefinitions() const { return redefinitions_; }

 private:
  void draw_redefine_title();
  void show_reserved_key();
  int wait_control_key(const std::array<int, CONTROL_KEY_COUNT + 1>& chosen, int action);
  std::string data_item_after(int first_item, long count);

  Machine& m;
  KeyboardRoutine& keyboard_;
  ControlKeys& keys_;
  const Catalog& texts_;
  uint64_t redefinitions_ = 0;
};

}  // namespace rebote
