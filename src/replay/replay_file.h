// The one-game replay: the comment lines at its head that say what the game started from, read and written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/control_keys.h"
#include "shell/records.h"

namespace rebote {

inline constexpr int REPLAY_FORMAT = 1;

// The game version this program plays and writes into its replays.
std::string_view this_game_version();

// What a replay's head says. A script without these lines (a window's --record of a whole session) has
// `present` false and starts from the defaults like any script.
struct ReplayHeader {
  bool present = false;
  int format = 0;
  std::string game_version;
  std::optional<ControlKeyScans> keys;  // the control keys in force when the program started
  std::optional<RecordTable> table;     // the high-score table the program started from
  // Where the random sequence stands when the game starts; none: where the keys before it take a fresh program.
  std::optional<uint32_t> random_state;
};

// The head of a replay made by this program: "# replay-format 1", "# game-version V", "# control-keys L R J P"
// (scan codes) and a "# starting-record N SCORE NAME" line for each entry, with every byte of the name that is
// not printable ASCII, and "%", written %XX; an empty name is left out. With `random_state`, a
// "# random-state XXXXXXXX" line (eight hexadecimal digits) too.
std::string replay_header_text(const ControlKeyScans& keys, const RecordTable& table,
                               std::optional<uint32_t> random_state = std::nullopt);

// The keys that take a fresh program from its start through the menu's choice to play: '1' pressed once the
// title is drawn.
std::string_view replay_lead_in();

// The keys of one game out of a session's record (`recorded`, lines "TICK VERB KEY"): the lead-in, the keys held
// when the game started (at `game_tick` in the session) pressed at `lead_in_game_tick`, the tick the lead-in
// starts its game at, then every key after the game's start moved by the same distance.
std::string one_game_keys(std::string_view recorded, uint64_t game_tick, uint64_t lead_in_game_tick);

// Reads the head of a script's text (its comment and blank lines before the first key line) into `header`; false
// with `error` ("line N: what is wrong") when one of its lines cannot be read, is given twice, or the head lacks
// the format line or holds only part of the table. Comment lines among the keys are not part of the head.
bool read_replay_header(std::string_view text, ReplayHeader& header, std::string& error);

}  // namespace rebote
