// The replay verifier: plays one recorded game in virtual time, within hard limits, and tells what it scored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rebote {

// The most a replay may take; a replay beyond any of them is not valid.
struct VerifyLimits {
  uint64_t max_menu_ticks = 18 * 60 * 10;   // virtual time allowed outside the game (menus, name entry), clock ticks
  uint64_t max_game_ticks = 18 * 60 * 120;  // virtual time allowed inside the one game, clock ticks
  std::size_t max_bytes = 64 * 1024;
};

// What one replay shows, taken from its keys alone.
struct VerifyResult {
  bool valid = false;
  std::string reason;  // why it is not valid; empty when it is
  int score = 0;
  std::string name;  // the name typed at the end of the game (empty when it made no record)
  int phases_cleared = 0;
  int lives_left = 0;
  bool assisted = false;  // the Ctrl+keypad keys (a life more, a phase cleared) were used
  uint64_t game_ticks = 0;
  double game_seconds = 0;
  std::string fingerprint;  // of the game's frames, in hexadecimal
  std::string game_version;
};

// Plays the replay through one game and its name entry. Thread-safe: it holds no state beyond the call. The
// game's data files are found as the game finds them (REBOTE_DATA_DIR, beside the executable, the install, the
// current folder); without them every replay is refused with error 53.
VerifyResult verify_replay(std::string_view replay_text, const VerifyLimits& limits = {});

// The tick at which a fresh program, given the keys of `script` and the data files in `data_folders`, starts
// its first game; none when it does not within the menu's limit.
std::optional<uint64_t> first_game_tick(std::string_view script,
                                        const std::vector<std::filesystem::path>& data_folders);

// The result as one JSON line, without a newline.
std::string verify_result_json(const VerifyResult& result);

}  // namespace rebote
