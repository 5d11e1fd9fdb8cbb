// Where the window keeps what lasts between runs (the XDG base folders), the kept control keys, and the
// careful writing of those files.
#include "session/saved_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "adapters/safe_save.h"
#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr size_t MAX_SAVED_FILE_BYTES = MAX_USER_FILE_BYTES;
// The order is that of the entries in ControlKeyScans, since keys_text and parse_keys both index
// by it. Changing a name or its place makes files already saved unreadable to parse_keys.
constexpr std::array<std::string_view, KEPT_KEY_COUNT> ACTION_NAMES{"IZQUIERDA", "DERECHA", "SALTO", "PAUSA"};
constexpr int ESC_SCAN = 1;
// Small enough that the cast to uint8_t in parse_keys loses nothing.
constexpr int MAX_SCAN = 127;

// An XDG variable counts only when it names an absolute folder.
std::filesystem::path base_folder(const char* variable, const char* home, std::string_view below_home) {
  // A relative or empty variable is treated like an unset one: "cfg" with the home "/home/user"
  // gives the folder below that home. If neither is absolute, the result is empty.
  if (variable != nullptr && variable[0] == '/') return variable;
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / below_home;
  return {};
}

// Uses the current errno, so it must be called before anything else can change it.
std::string reason(const std::filesystem::path& path) { return safe_name(path.string()) + ": " + std::strerror(errno); }

}  // namespace

// "rebote" is appended only to a base that was found. Joined to an empty path it would give a
// relative "rebote", and files would land in the current folder.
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

std::string window_state_text(bool fullscreen, bool muted) {
  return std::string("# What was last chosen in the window (Alt+Enter, Alt+M), in force at the next start\n") +
         "fullscreen = " + (fullscreen ? "yes" : "no") + "\nmute = " + (muted ? "yes" : "no") + "\n";
}

std::vector<std::string> ignored_folder_variables() {
  std::vector<std::string> notes;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_PICTURES_DIR"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset and gets no note.
    if (value != nullptr && value[0] != '\0' && value[0] != '/') {
      notes.push_back(std::string(name) + " is " + safe_quote(value) + ", not an absolute folder: ignored");
    }
  }
  return notes;
}

// On success `error` is left as it was.
bool write_file_whole(const std::filesystem::path& path, std::string_view text, std::string& error,
                      const SaveRules& rules) {
  std::string problem;
  if (save_file(path, text, rules, problem)) return true;
  error = "cannot write " + safe_name(path.string()) + ": " + problem;
  return false;
}

// `error` must be empty on entry, because the end of the function takes any text in it for a
// failure. A missing file leaves it empty, which is how a caller tells a missing file from an
// unreadable one. O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) error = "cannot read " + reason(path);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  std::string problem;
  const auto not_small = [&] {
    return "cannot read " + safe_name(path.string()) + ": not a regular file of at most 64 KiB";
  };
  // The check is made on the open descriptor, so it concerns the very file that is read next, even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > MAX_SAVED_FILE_BYTES) {
    error = not_small();
  } else if (!read_from_start(fd, MAX_SAVED_FILE_BYTES, text, problem)) {
    error = "cannot read " + safe_name(path.string()) + ": " + problem;
  } else if (text.size() > MAX_SAVED_FILE_BYTES) {
    error = not_small();  // it grew since
  }
  ::close(fd);
  if (!error.empty()) return std::nullopt;
  return text;
}

std::string keys_text(const ControlKeyScans& scans) {
  std::string text;
  for (size_t i = 0; i < scans.size(); ++i)
    text += std::string(ACTION_NAMES[i]) + " " + std::to_string(scans[i]) + "\n";
  return text;
}

// The names must come in the order of ACTION_NAMES, each followed by a scan code from 2 to 127.
// Any white space separates the words, so line breaks are not checked.
std::optional<ControlKeyScans> parse_keys(std::string_view text) {
  std::istringstream lines{std::string(text)};
  ControlKeyScans scans{};
  for (size_t i = 0; i < scans.size(); ++i) {
    std::string name;
    int scan = 0;
    if (!(lines >> name >> scan) || name != ACTION_NAMES[i] || scan <= ESC_SCAN || scan > MAX_SCAN) return std::nullopt;
    // Compares with the codes already accepted: if IZQUIERDA and SALTO both have 30, the third
    // round finds it at j = 0 and the whole text is refused.
    for (size_t j = 0; j < i; ++j) {
      if (scans[j] == scan) return std::nullopt;
    }
    scans[i] = static_cast<uint8_t>(scan);
  }
  // Any word after the fourth pair makes the text invalid, while trailing white space is accepted.
  std::string rest;
  if (lines >> rest) return std::nullopt;
  return scans;
}

}  // namespace rebote

namespace rebote {

// No file at all may be replaced, but one whose text does not parse may not, so a save spares
// content it does not recognise. An empty file falls in the second case.
bool keys_replaceable(const std::optional<std::string>& now) { return !now || parse_keys(*now).has_value(); }

}  // namespace rebote
