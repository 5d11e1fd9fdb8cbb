// Where the window's screenshot key puts its pictures, and under which name.
#include "host/live/screenshot_place.h"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>

#include "media/safe_text.h"

namespace rebote {

namespace {

// Chooses a folder by trying the pictures folders in order of preference and taking the first that
// exists, and only when none does creates one under the data folder. The environment is read
// through the lookup passed in, and failures come back as an empty path instead of an exception
// from the file checks. The name built from the local time then goes through unused_path, which
// numbers it until nothing stands at that path.
constexpr std::string_view PICTURES_KEY = "XDG_PICTURES_DIR";
constexpr std::string_view HOME_PREFIX = "$HOME";
constexpr const char* DATA_FOLDER_NAME = "rebote";
constexpr int MOST_NAME_TRIES = 1000;

bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  // With an error code given, a path that is missing or can't be examined counts as no folder
  // instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

// A folder variable counts only when it names an absolute path, as the XDG rule has it.
std::filesystem::path from_environment(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr && *value == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

// The pictures folder a user-dirs.dirs file names: a line XDG_PICTURES_DIR="$HOME/Pictures" (or an absolute path).
std::filesystem::path from_user_dirs(const std::filesystem::path& file, const std::filesystem::path& home) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must start the line, so commented lines are passed over; the three further
    // characters are the equals sign and two quotes, which leaves front() something to read.
    if (line.rfind(PICTURES_KEY, 0) != 0 || line.size() < PICTURES_KEY.size() + 3) continue;
    std::string_view value = std::string_view(line).substr(PICTURES_KEY.size());
    if (value.front() != '=') continue;
    value.remove_prefix(1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind(HOME_PREFIX, 0) == 0) {
      // Appending an absolute path would replace home, so the leading slash goes first:
      // "$HOME/Pictures" leaves "/Pictures", then "Pictures" under home.
      return home / std::filesystem::path(std::string(value.substr(HOME_PREFIX.size()))).relative_path();
    }
    if (!value.empty() && value.front() == '/') return std::filesystem::path(std::string(value));
  }
  // Reached also when the file can't be opened, as the first getline then fails.
  return {};
}

}  // namespace

std::filesystem::path screenshot_folder(const EnvironmentLookup& environment, std::string& error) {
  const std::filesystem::path home = from_environment(environment, "HOME");
  std::filesystem::path config = from_environment(environment, "XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home / ".config";
  const std::array<std::filesystem::path, 3> pictures = {
      from_environment(environment, std::string(PICTURES_KEY).c_str()),
      config.empty() ? std::filesystem::path() : from_user_dirs(config / "user-dirs.dirs", home),
      home.empty() ? std::filesystem::path() : home / "Pictures"};
  for (const std::filesystem::path& folder : pictures) {
    // Unset candidates are empty paths, which is_folder turns down, so they need no check of their
    // own.
    if (is_folder(folder)) return folder;
  }
  std::filesystem::path data = from_environment(environment, "XDG_DATA_HOME");
  if (data.empty() && !home.empty()) data = home / ".local" / "share";
  if (data.empty()) {
    error = "no folder for screenshots: neither HOME nor XDG_DATA_HOME names an absolute folder";
    return {};
  }
  const std::filesystem::path folder = data / DATA_FOLDER_NAME;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // Checked again after creation, so that the path returned is a folder at this moment.
  if (made || !is_folder(folder)) {
    error = "cannot make the folder " + safe_name(folder.string()) + (made ? ": " + made.message() : "");
    return {};
  }
  return folder;
}

std::string screenshot_name(const std::tm& local_time) {
  std::array<char, 32> text{};
  // The name takes 26 characters and a closing null with a four-digit year, within the 32
  // available.
  std::strftime(text.data(), text.size(), "rebote-%Y%m%d-%H%M%S.png", &local_time);
  return text.data();
}

std::filesystem::path unused_path(const std::filesystem::path& folder, const std::string& name) {
  const std::filesystem::path first = folder / name;
  std::error_code error;
  // exists follows links and says no for one whose target is gone; is_symlink makes that name
  // count as taken too.
  if (!std::filesystem::exists(first, error) && !std::filesystem::is_symlink(first, error)) return first;
  const std::filesystem::path stem = first.stem();
  const std::filesystem::path ending = first.extension();
  // "a.png" is followed by "a-2.png" and so on up to "a-999.png"; if all are taken, the result is
  // empty.
  for (int number = 2; number < MOST_NAME_TRIES; ++number) {
    const std::filesystem::path next = folder / (stem.string() + "-" + std::to_string(number) + ending.string());
    if (!std::filesystem::exists(next, error) && !std::filesystem::is_symlink(next, error)) return next;
  }
  return {};
}

}  // namespace rebote
