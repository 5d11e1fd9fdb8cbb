// The settings file: "key = value" lines whose keys are long option names, read under the command line and
// written back with a comment for each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "session/options.h"

namespace rebote {

// Takes the settings of `text` (the file `name`) into `options`. A line that cannot be used is skipped, with
// "NAME:LINE: what is wrong" in `problems`.
void read_settings(std::string_view text, std::string_view name, SessionOptions& options,
                   std::vector<std::string>& problems);

// The settings of `options` as a settings file, each key with its comment.
std::string settings_text(const SessionOptions& options);

}  // namespace rebote
