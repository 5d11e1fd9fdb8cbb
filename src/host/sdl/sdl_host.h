// The game in a window: SDL and the window opened, then the start-up sequence with the window host.
#pragma once

#include <filesystem>

#include "session/options.h"

namespace rebote {

// The whole windowed run with the options of its command line; returns the exit status.
int run_window(const SessionOptions& options, const std::filesystem::path& executable);

}  // namespace rebote
