// Where the window's screenshot key puts its pictures, and under which name.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace rebote {

// Reads an environment variable: its value, or nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The folder for screenshots: $XDG_PICTURES_DIR (from the environment, or as the user's user-dirs.dirs names
// it), else ~/Pictures, when that folder exists; else the game's data folder ($XDG_DATA_HOME/rebote, by default
// ~/.local/share/rebote), made if need be. Empty, with `error` saying why, when there is none to be had.
std::filesystem::path screenshot_folder(const EnvironmentLookup& environment, std::string& error);

// "rebote-YYYYMMDD-HHMMSS.png" for that local time.
std::string screenshot_name(const std::tm& local_time);

// `name` in `folder`, or with "-2", "-3" ... before its ending when a file of that name is there already.
std::filesystem::path unused_path(const std::filesystem::path& folder, const std::string& name);

}  // namespace rebote
