// The input script of the headless host: key presses at clock ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace rebote {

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

// Parses a script: lines "TICK VERB ARG", blank lines and "#" comments
// ignored. The events come out ordered by tick, in script order within a tick.
// On a line that cannot be read, fills `error` and returns nothing.
std::vector<ScriptEvent> parse_script(std::string_view text, ScriptError& error);

}  // namespace rebote
