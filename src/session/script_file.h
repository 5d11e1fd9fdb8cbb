// Reading the key script a run is given.
#pragma once

#include <string>
#include <vector>

#include "media/script.h"

namespace rebote {

enum class ScriptRead { Ok, Unreadable, BadLine };

// Reads and parses the key script at `path`; unless Ok, `error` says why
// ("cannot read script PATH" or "PATH:LINE: what is wrong").
ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error);

}  // namespace rebote
