// How far a replay still being played has got: its keys so far played to the tick its player has reached.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "replay/replay_verifier.h"

namespace rebote {

struct ReplayProgress {
  bool readable = false;  // a replay's head and keys this program plays
  bool in_game = false;   // its game has started
  bool game_over = false; // its game has ended (the name entry may be under way)
  int score = 0;
  std::string name;  // the name entered at the end, once it is (UTF-8)
};

// Plays `replay_text` (head and keys, as much of them as there are) from the start the head names up to clock
// tick `until_tick`, with the game's data `data`, and tells where its game stands. Thread-safe, like the
// verifier.
ReplayProgress replay_progress(std::string_view replay_text, uint64_t until_tick, const GameData& data);

}  // namespace rebote
