// The game in a window: the window host's command line and the run from start to end.
#pragma once

#include <string>

namespace rebote {

// The whole windowed run from its command line (options from argv[first_argument] on); returns the exit status.
int run_window(int argc, char** argv, int first_argument, const std::string& executable);

}  // namespace rebote
