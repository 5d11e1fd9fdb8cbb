// The settings file: "key = value" lines whose keys are long option names, read under the command line and
// written back with a comment for each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/options.h"

namespace rebote {

// Takes the settings of `text` (the file `name`) into `options`. A line that cannot be used is skipped, with
// "NAME:LINE: what is wrong" in `problems`. A path must be absolute or start with "~/", which stands for
// `home` (an absolute folder, or empty when there is none).
void read_settings(std::string_view text, std::string_view name, SessionOptions& options,
                   std::vector<std::string>& problems, std::string_view home = {});

// The settings of `options` as a settings file, each key with its comment.
std::string settings_text(const SessionOptions& options);

// The settings file `held` (nullopt: none yet) with the settings of `options` in it: each line of a key
// holds its value, every other line (comments, unknown keys, blank lines) stays as it was, and the keys
// it lacked follow with their comments. Empty with `problem` when a value cannot be kept in the file (a
// line end, or blanks around it, which reading would drop).
// The settings key a line of the file sets, also a key without a value left as a comment ("# records = ");
// nullptr for a comment, a blank line or a line of an unknown key. updated_settings() replaces these lines.
const OptionEntry* settings_key_of(std::string_view line);

// A key's line that already gives the value (read with `home`, as read_settings() reads it) stays as it stands.
std::string updated_settings(const std::optional<std::string>& held, const SessionOptions& options,
                             std::string& problem, std::string_view home = {});

}  // namespace rebote
