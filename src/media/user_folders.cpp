// Where a user's files go: the XDG base folders of the settings, the saved data and the state, from the
// environment.
#include "media/user_folders.h"

#include <cstdlib>
#include <string_view>

#include "media/safe_text.h"

namespace rebote {

namespace {

// An XDG variable counts only when it names an absolute folder.
std::filesystem::path base_folder(const char* variable, const char* home, std::string_view below_home) {
  if (variable != nullptr && variable[0] == '/') return variable;
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / below_home;
  return {};
}

}  // namespace

SavedDataFolders saved_data_folders(const char* config_home, const char* data_home, const char* home,
                                    const char* state_home) {
  SavedDataFolders folders;
  if (const auto state = base_folder(state_home, home, ".local/state"); !state.empty())
    folders.state = state / "rebote";
  if (const auto config = base_folder(config_home, home, ".config"); !config.empty())
    folders.config = config / "rebote";
  if (const auto data = base_folder(data_home, home, ".local/share"); !data.empty()) folders.data = data / "rebote";
  return folders;
}

SavedDataFolders saved_data_folders() {
  return saved_data_folders(std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                            std::getenv("XDG_STATE_HOME"));
}

std::vector<std::string> ignored_folder_variables() {
  std::vector<std::string> notes;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0' && value[0] != '/') {
      notes.push_back(std::string(name) + " is " + safe_quote(value) + ", not an absolute folder: ignored");
    }
  }
  return notes;
}

}  // namespace rebote
