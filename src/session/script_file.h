// Reading the key script a run is given.
#pragma once

#include <string>
#include <vector>

#include "media/script.h"
#include "replay/replay_file.h"

namespace rebote {

enum class ScriptRead { Ok, Unreadable, BadLine };

// Reads and parses the key script at `path`, with the head of a replay if it has one; unless Ok, `error` says
// why ("cannot read script PATH" or "PATH:LINE: what is wrong").
ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, ReplayHeader& header,
                            std::string& error);

}  // namespace rebote
