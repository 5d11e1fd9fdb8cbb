// From the command line to a run: the settings file under it, --help, --version and --write-config answered,
// and every problem with the options found before anything is opened.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "session/options.h"
#include "session/saved_data.h"

namespace rebote {

// Fills `options` from the arguments (without the program's name) and, for a window run, the settings file
// in `folders` under them. Returns the exit status when the command is already answered (help, version,
// --write-config, a mistake: said on `err`), nullopt when the run is to go ahead.
std::optional<int> read_command(const std::vector<std::string_view>& args, const SavedDataFolders& folders,
                                SessionOptions& options, std::ostream& out, std::ostream& err);

// The usage mistake `message` on `err`, with the pointer to --help; returns the exit status.
int usage_error(std::string_view message, std::ostream& err);

}  // namespace rebote
