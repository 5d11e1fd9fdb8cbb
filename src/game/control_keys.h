// The four control keys of play, kept as addresses in the key-state table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace rebote {

inline constexpr int CONTROL_KEY_COUNT = 4;
inline constexpr int IZQUIERDA = 1;
inline constexpr int DERECHA = 2;
inline constexpr int SALTO = 3;
inline constexpr int PAUSA = 4;

// A scan code for each control key, in the order left, right, jump, pause.
using ControlKeyScans = std::array<uint8_t, CONTROL_KEY_COUNT>;

// Set by the start-up and the key redefinition, read by the game: entry i
// (1..4) is KEY_TABLE_BASE plus the scan code of the key for action i.
struct ControlKeys {
  int16_t KEY_TABLE_BASE = 0;
  std::array<int16_t, CONTROL_KEY_COUNT + 1> CONTROL_KEYS{};
  // The scan codes the run starts with (left, right, jump, pause): given before
  // the run, START_UP takes them in place of the defaults; otherwise START_UP
  // sets them to the defaults.
  std::optional<ControlKeyScans> starting_scans;
};

}  // namespace rebote
