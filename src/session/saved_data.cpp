// What the window keeps between runs: the kept control keys, the last choices, and the careful writing of
// those files.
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
// These words are written to the keys file and expected back in this order; renaming or reordering
// them makes parse_keys refuse files already kept.
constexpr std::array<std::string_view, KEPT_KEY_COUNT> ACTION_NAMES{"IZQUIERDA", "DERECHA", "SALTO", "PAUSA"};

// Reads errno, so it must be called right after the call that failed.
std::string reason(const std::filesystem::path& path) { return safe_name(path.string()) + ": " + std::strerror(errno); }

}  // namespace

std::string window_state_text(bool fullscreen, bool muted) {
  return std::string("# What was last chosen in the window (Alt+Enter, Alt+M), in force at the next start\n") +
         "fullscreen = " + (fullscreen ? "yes" : "no") + "\nmute = " + (muted ? "yes" : "no") + "\n";
}

bool write_file_whole(const std::filesystem::path& path, std::string_view text, std::string& error,
                      const SaveRules& rules) {
  std::string problem;
  if (save_file(path, text, rules, problem)) return true;
  error = "cannot write " + safe_name(path.string()) + ": " + problem;
  return false;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path, std::string& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the fstat below then
  // refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is no error: nullopt with `error` left empty tells it from one that could not
    // be read.
    if (errno != ENOENT) error = "cannot read " + reason(path);
    return std::nullopt;
  }
  struct stat info {};
  std::string text;
  std::string problem;
  const auto not_small = [&] {
    return "cannot read " + safe_name(path.string()) + ": not a regular file of at most 64 KiB";
  };
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) > MAX_SAVED_FILE_BYTES) {
    error = not_small();
  } else if (!read_from_start(fd, MAX_SAVED_FILE_BYTES, text, problem)) {
    error = "cannot read " + safe_name(path.string()) + ": " + problem;
  } else if (text.size() > MAX_SAVED_FILE_BYTES) {
    error = not_small();  // it grew since
  }
  ::close(fd);
  // Judges by `error` itself, so the caller must pass it in empty, or a text read well is dropped.
  if (!error.empty()) return std::nullopt;
  return text;
}

std::string keys_text(const ControlKeyScans& scans) {
  std::string text;
  for (size_t i = 0; i < scans.size(); ++i)
    text += std::string(ACTION_NAMES[i]) + " " + std::to_string(scans[i]) + "\n";
  return text;
}

std::optional<ControlKeyScans> parse_keys(std::string_view text) {
  std::istringstream lines{std::string(text)};
  ControlKeyScans scans{};
  for (size_t i = 0; i < scans.size(); ++i) {
    std::string name;
    // An int, because reading "75" into a uint8_t would take only the character '7'.
    int scan = 0;
    if (!(lines >> name >> scan) || name != ACTION_NAMES[i] || !usable_control_scan(scan)) return std::nullopt;
    scans[i] = static_cast<uint8_t>(scan);
  }
  std::string rest;
  // A further word after the four lines refuses the file; the keys are then judged together,
  // beyond the check of each alone.
  if (lines >> rest || !usable_control_keys(scans)) return std::nullopt;
  return scans;
}

}  // namespace rebote

namespace rebote {

// A missing file may be replaced, but an existing empty one may not, since parse_keys refuses
// empty text.
bool keys_replaceable(const std::optional<std::string>& now) { return !now || parse_keys(*now).has_value(); }

}  // namespace rebote
