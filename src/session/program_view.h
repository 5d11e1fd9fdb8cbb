// What a host may know of the running program, read only: the control keys of the moment.
#pragma once

#include <array>
#include <cstdint>

#include "shell/program.h"

namespace rebote {

class ProgramView {
 public:
  explicit ProgramView(const Program& program) : program_(program) {}

  // The key-state table's address of each control key's byte (1..4: left, right, jump, pause).
  const std::array<int16_t, CONTROL_KEY_COUNT + 1>& control_keys() const { return program_.CONTROL_KEYS; }
  // Where the key-state table starts (one byte per scan code); 0 before start-up.
  int16_t key_table_base() const { return program_.KEY_TABLE_BASE; }

 private:
  const Program& program_;
};

}  // namespace rebote
