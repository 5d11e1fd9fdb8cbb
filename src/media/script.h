// The input script of the headless host: key presses at clock ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/keyboard.h"

namespace rebote {

// The most a script may hold, and the longest line it may have; both are
// refused before more than that is read.
inline constexpr size_t MAX_SCRIPT_BYTES = size_t{64} << 20;
inline constexpr size_t MAX_SCRIPT_LINE_BYTES = size_t{64} << 10;

struct ScriptEvent {
  uint64_t tick = 0;
  KeyEvent key;
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// The key a script name stands for ("esc", "a", "f1", "kpplus", "sc57"), with
// the character it types on a US layout; nullopt for an unknown name.
std::optional<KeyEvent> script_key(std::string_view name);
// The names of the keys that are not a letter, a digit or "scN", in the order the manual lists them.
std::vector<std::string_view> script_key_names();

// Takes the next line of `text`, ended by LF or CR LF (or by the end), off its front; the line comes without
// its end.
std::string_view take_line(std::string_view& text);

// Parses a script: lines "TICK VERB ARG", ended by LF or CR LF; blank lines,
// "#" comment lines and a "#" comment after a key are ignored (a `type` line's
// text runs to the end of its line, "#" included). The events come out ordered
// by tick, in script order within a tick. On a line that cannot be read, fills
// `error` and returns nothing.
std::vector<ScriptEvent> parse_script(std::string_view text, ScriptError& error);

// Reads the script file at `path` into `text`: a regular file or a FIFO, no
// more than MAX_SCRIPT_BYTES in all and MAX_SCRIPT_LINE_BYTES to a line, read
// in pieces so that nothing larger is ever held. Otherwise false, with `error`
// saying why. A blocking open or read cut short by a signal calls `interrupted` (which may end the run) and
// carries on.
bool read_script_text(const std::string& path, std::string& text, std::string& error,
                      const std::function<void()>& interrupted = {});

// A script being played: each event is handed over once, at the first tick that has reached its own.
class ScriptReplay {
 public:
  ScriptReplay() = default;
  explicit ScriptReplay(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

  // Calls `hand(key)` for every event due by `tick` that has not been handed over yet, in script order.
  template <typename Hand>
  void play_until(uint64_t tick, Hand&& hand) {
    for (; next_ < events_.size() && events_[next_].tick <= tick; ++next_) hand(events_[next_].key);
  }
  // More events after those held (a replay that grows as it is played elsewhere).
  void append(const std::vector<ScriptEvent>& more) { events_.insert(events_.end(), more.begin(), more.end()); }
  bool empty() const { return events_.empty(); }
  // The tick of the script's last event; 0 for an empty script.
  uint64_t last_tick() const { return events_.empty() ? 0 : events_.back().tick; }

 private:
  std::vector<ScriptEvent> events_;
  size_t next_ = 0;
};

}  // namespace rebote
