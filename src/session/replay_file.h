// The one-game replay: the comment lines at its head that say what the game started from, read and written.
#pragma once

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
};

// The head of a replay made by this program: "# replay-format 1", "# game-version V", "# control-keys L R J P"
// (scan codes) and a "# starting-record N SCORE NAME" line for each entry, with every byte of the name that is
// not printable ASCII, and "%", written %XX; an empty name is left out.
std::string replay_header_text(const ControlKeyScans& keys, const RecordTable& table);

// Reads the head of a script's text into `header`; false with `error` ("line N: what is wrong") when one of its
// lines cannot be read, is given twice, or the head lacks the format line or holds only part of the table.
bool read_replay_header(std::string_view text, ReplayHeader& header, std::string& error);

}  // namespace rebote
