// Where a user's files go: the XDG base folders of the settings, the saved data and the state, from the
// environment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rebote {

// The folders of the settings file and of the saved data; empty when neither the XDG variable nor HOME
// names an absolute folder.
struct SavedDataFolders {
  std::filesystem::path config;  // $XDG_CONFIG_HOME/rebote
  std::filesystem::path data;    // $XDG_DATA_HOME/rebote
  std::filesystem::path state;   // $XDG_STATE_HOME/rebote: what the player last chose in the window
};

// From the values of XDG_CONFIG_HOME, XDG_DATA_HOME, HOME and XDG_STATE_HOME (each may be null).
SavedDataFolders saved_data_folders(const char* config_home, const char* data_home, const char* home,
                                    const char* state_home = nullptr);
// From this process's environment.
SavedDataFolders saved_data_folders();

// One line for each folder variable of this process's environment (HOME and the XDG ones) that is set but
// names no absolute folder and so is ignored.
std::vector<std::string> ignored_folder_variables();

}  // namespace rebote
