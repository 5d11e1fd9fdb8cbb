// Watching a replay: what the viewer's keys do (pause, speeds from half to eight times, seeking) and where the
// replay then stands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "session/session.h"

namespace rebote {

inline constexpr std::array<double, 5> WATCH_SPEEDS = {0.5, 1, 2, 4, 8};
inline constexpr int NORMAL_SPEED_INDEX = 1;
inline constexpr uint64_t SEEK_STEP_TICKS = 182;  // about ten seconds of the game's clock

enum class WatchKey { None, Pause, Faster, Slower, Back, Forward, ToStart };

// The viewer's key at key position `usage` (USB usage): Space or P pauses, Up or + goes faster, Down or - slower,
// Left and Right seek ten seconds back and on, Home goes back to the start.
WatchKey watch_key_of(uint8_t usage);

// A seek to a tick already passed: the replay is started again and goes at once to `tick`.
struct WatchRestart {
  uint64_t tick = 0;
};

struct WatchState {
  bool paused = false;
  int speed_index = NORMAL_SPEED_INDEX;
  std::optional<uint64_t> seek_to;  // the tick the replay is to reach at once, before or after the current one
  // A game still being played, watched as its keys come: known up to this tick, where the replay waits for more.
  std::optional<uint64_t> live_until;

  double speed() const { return WATCH_SPEEDS[static_cast<size_t>(speed_index)]; }
  // What the title bar says, in the words of the run's language: the speed, and "paused".
  std::string label(const WindowNotices& words = window_notices("en")) const;
};

// Where a replay watched stands, as minutes and seconds of the game's clock: "1:23 / 4:53", never past its
// `length` (the tick of its last key).
std::string watch_position(uint64_t tick, uint64_t length);

// `key` pressed at clock tick `now`: the pause turned, the speed one step on (within the speeds), or a seek
// asked for (never before tick 0), counted from a seek still under way if there is one.
void apply_watch_key(WatchState& state, WatchKey key, uint64_t now);

}  // namespace rebote
