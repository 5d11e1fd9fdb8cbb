// The four control keys of play, kept as addresses in the key-state table.
#pragma once

#include <array>
#include <cstdint>

namespace rebote {

inline constexpr int CONTROL_KEY_COUNT = 4;
inline constexpr int IZQUIERDA = 1;
inline constexpr int DERECHA = 2;
inline constexpr int SALTO = 3;
inline constexpr int PAUSA = 4;

// Set by the start-up and the key redefinition, read by the game: entry i
// (1..4) is KEY_TABLE_BASE plus the scan code of the key for action i.
struct ControlKeys {
  int16_t KEY_TABLE_BASE = 0;
  std::array<int16_t, CONTROL_KEY_COUNT + 1> CONTROL_KEYS{};
};

}  // namespace rebote
