// The replay verifier: plays one recorded game in virtual time, within hard limits, and tells what it scored.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/safe_save.h"
#include "platform/files.h"
#include "platform/tone_entry.h"

namespace rebote {

// The most a replay may take, in virtual time; a replay beyond any of them is not valid.
struct VerifyLimits {
  double max_menu_seconds = 10 * 60;     // outside the game (menus, name entry)
  double max_game_seconds = 2 * 60 * 60;  // inside the one game, its pauses left out
  double max_paused_seconds = 60;        // the game held in its pause, all its pauses together
  std::size_t max_bytes = MAX_USER_FILE_BYTES;

  // The same limits in clock ticks, as the verifier counts them.
  uint64_t menu_ticks() const { return ticks_of(max_menu_seconds); }
  uint64_t game_ticks() const { return ticks_of(max_game_seconds); }
  uint64_t paused_ticks() const { return ticks_of(max_paused_seconds); }
  static uint64_t ticks_of(double seconds) { return static_cast<uint64_t>(std::ceil(seconds * CLOCK_TICKS_PER_SECOND)); }
};

// What a verification came to: a valid game, a replay that is not one, or a fault of the verifier's own (its
// data files missing or unreadable, no memory), which says nothing of the replay.
enum class VerdictKind { Valid, Invalid, Fault };

// What one replay shows, taken from its keys alone. Only a valid one says anything of a game.
struct VerifyResult {
  VerdictKind verdict = VerdictKind::Invalid;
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

  bool valid() const { return verdict == VerdictKind::Valid; }
};

// The game's data files, read once, for as many verifications as wanted (in any threads).
class GameData {
 public:
  // Reads the data files from the first of `folders` that holds each; nullopt with `error` saying which file
  // could not be read.
  static std::optional<GameData> load(const std::vector<std::filesystem::path>& folders, std::string& error);
  // As the game finds them: REBOTE_DATA_DIR, beside the executable, the install, the current folder.
  static std::optional<GameData> load_as_the_game_does(std::string& error);

  Files files() const { return Files(files_); }

 private:
  std::shared_ptr<const DataFiles> files_;
};

// Plays the replay through one game and its name entry, the program loading `data`. Thread-safe: it holds no
// state beyond the call.
VerifyResult verify_replay(std::string_view replay_text, const GameData& data, const VerifyLimits& limits = {});
// The same, reading the data files as the game finds them first; without them the verdict is a Fault.
VerifyResult verify_replay(std::string_view replay_text, const VerifyLimits& limits = {});

// The tick at which a fresh program, given the keys of `script` and the data files in `data_folders`, starts
// its first game; none when it does not within the menu's limit.
std::optional<uint64_t> first_game_tick(std::string_view script,
                                        const std::vector<std::filesystem::path>& data_folders);

// How many clock ticks the first game of a script lasts, from its start to its end (the congratulations or the
// game's end), its keys played from a fresh program with its own control keys' defaults; none when it has no
// game that ends. For tools that make replays; the verifier's verdicts say nothing of a game they refuse.
std::optional<uint64_t> first_game_length(std::string_view replay_text, const GameData& data);

// The result as one JSON line, without a newline.
std::string verify_result_json(const VerifyResult& result);

}  // namespace rebote
