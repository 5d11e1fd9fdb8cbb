// Watching a replay: what the viewer's keys do (pause, speeds from half to eight times, seeking) and where the
// replay then stands.
#include "host/live/watch_controls.h"

#include <algorithm>

#include "platform/machine.h"

namespace rebote {

namespace {

// Turns key positions into viewer commands, applies them to a WatchState and words that state for
// display. A key passes through watch_key_of and then apply_watch_key, which changes only the
// state. A seek is just a target left in seek_to for the code that runs the replay.
constexpr uint8_t USAGE_P = 0x13;
constexpr uint8_t USAGE_SPACE = 0x2C;
constexpr uint8_t USAGE_MINUS = 0x2D;
constexpr uint8_t USAGE_EQUALS_PLUS = 0x2E;
constexpr uint8_t USAGE_HOME = 0x4A;
constexpr uint8_t USAGE_RIGHT = 0x4F;
constexpr uint8_t USAGE_LEFT = 0x50;
constexpr uint8_t USAGE_DOWN = 0x51;
constexpr uint8_t USAGE_UP = 0x52;
constexpr uint8_t USAGE_KEYPAD_MINUS = 0x56;
constexpr uint8_t USAGE_KEYPAD_PLUS = 0x57;
// Follows the table's size: five speeds give 4, the index of 8x.
constexpr int LAST_SPEED_INDEX = static_cast<int>(WATCH_SPEEDS.size()) - 1;

}  // namespace

WatchKey watch_key_of(uint8_t usage) {
  switch (usage) {
    case USAGE_SPACE:
    case USAGE_P: return WatchKey::Pause;
    case USAGE_UP:
    case USAGE_EQUALS_PLUS:
    case USAGE_KEYPAD_PLUS: return WatchKey::Faster;
    case USAGE_DOWN:
    case USAGE_MINUS:
    case USAGE_KEYPAD_MINUS: return WatchKey::Slower;
    case USAGE_LEFT: return WatchKey::Back;
    case USAGE_RIGHT: return WatchKey::Forward;
    case USAGE_HOME: return WatchKey::ToStart;
    default: return WatchKey::None;
  }
}

std::string WatchState::label(const WindowNotices& words) const {
  const double shown = speed();
  std::string text = words.watching + " ";
  // The cast drops any fraction, so speeds from 1 up must be whole to be shown rightly; 0.5 has
  // its own words.
  text += shown < 1 ? words.half_speed : std::to_string(static_cast<int>(shown)) + "x";
  if (paused) text += ", " + words.paused;
  return text;
}

namespace {

constexpr uint64_t SECONDS_A_MINUTE = 60;
constexpr uint64_t TWO_DIGITS = 10;

std::string minutes_and_seconds(uint64_t ticks) {
  const auto seconds = static_cast<uint64_t>(static_cast<double>(ticks) / CLOCK_TICKS_PER_SECOND);
  // 65 seconds leave a rest of 5, which gets a leading zero: "1:05".
  const uint64_t rest = seconds % SECONDS_A_MINUTE;
  return std::to_string(seconds / SECONDS_A_MINUTE) + (rest < TWO_DIGITS ? ":0" : ":") + std::to_string(rest);
}

}  // namespace

std::string watch_position(uint64_t tick, uint64_t length) {
  return minutes_and_seconds(std::min(tick, length)) + " / " + minutes_and_seconds(length);
}

void apply_watch_key(WatchState& state, WatchKey key, uint64_t now) {
  // With now at 1000, two presses of Forward ask for 1182 and then 1364, even if the replay has
  // not moved between them.
  const uint64_t from = state.seek_to.value_or(now);  // seeks add up until the replay gets there
  switch (key) {
    case WatchKey::Pause: state.paused = !state.paused; break;
    // At either end of the speeds a further press changes nothing, which keeps the index valid for
    // speed().
    case WatchKey::Faster: state.speed_index = std::min(state.speed_index + 1, LAST_SPEED_INDEX); break;
    case WatchKey::Slower: state.speed_index = std::max(state.speed_index - 1, 0); break;
    // Ticks are unsigned, so the test comes before the subtraction: from tick 100 the result is 0,
    // not a huge wrapped number.
    case WatchKey::Back: state.seek_to = from > SEEK_STEP_TICKS ? from - SEEK_STEP_TICKS : 0; break;
    case WatchKey::Forward: state.seek_to = from + SEEK_STEP_TICKS; break;
    case WatchKey::ToStart: state.seek_to = 0; break;
    case WatchKey::None: break;
  }
}

}  // namespace rebote
