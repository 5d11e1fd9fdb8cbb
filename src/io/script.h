// The input script of the headless host: key presses at clock ticks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// Parses a script: lines "TICK VERB ARG", ended by LF or CR LF; blank lines,
// "#" comment lines and a "#" comment after a key are ignored (a `type` line's
// text runs to the end of its line, "#" included). The events come out ordered
// by tick, in script order within a tick. On a line that cannot be read, fills
// `error` and returns nothing.
std::vector<ScriptEvent> parse_script(std::string_view text, ScriptError& error);

// Reads the script file at `path` into `text`: a regular file or a FIFO, no
// more than MAX_SCRIPT_BYTES in all and MAX_SCRIPT_LINE_BYTES to a line, read
// in pieces so that nothing larger is ever held. Otherwise false, with `error`
// saying why.
bool read_script_text(const std::string& path, std::string& text, std::string& error);

}  // namespace rebote
