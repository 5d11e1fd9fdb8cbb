// The four control keys of play, kept as addresses in the key-state table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/scan_codes.h"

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

// Whether a key may be a control key: any key of the keyboard but Esc, which leaves the game.
constexpr bool usable_control_scan(int scan) { return scan > SCAN_ESC && scan <= LAST_SCAN_CODE; }

// Whether four keys may stand together as the control keys: each one usable, no two the same.
inline bool usable_control_keys(const ControlKeyScans& scans) {
  for (size_t i = 0; i < scans.size(); ++i) {
    if (!usable_control_scan(scans[i]) || std::count(scans.begin(), scans.end(), scans[i]) != 1) return false;
  }
  return true;
}

// The scan code each control key stands for now (left, right, jump, pause); 0 for one that holds none.
inline ControlKeyScans control_key_scans(const ControlKeys& keys) {
  ControlKeyScans scans{};
  for (size_t i = 0; i < scans.size(); ++i) {
    const int scan = keys.CONTROL_KEYS[i + 1] - keys.KEY_TABLE_BASE;
    scans[i] = scan > 0 && scan < SCAN_CODES ? static_cast<uint8_t>(scan) : 0;
  }
  return scans;
}

}  // namespace rebote
