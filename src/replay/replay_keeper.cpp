// The window's finished games kept as replays in the data folder: the last ones and every one that made a record.
#include "replay/replay_keeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "adapters/safe_save.h"
#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr std::string_view REPLAY_SUFFIX = ".replay";
constexpr std::string_view RECORD_MARK = "-record";
constexpr std::string_view PARTIAL_SUFFIX = ".partial";
constexpr int MAX_NAME_TRIES = 100;
constexpr size_t STAMP_CHARS = 15;  // YYYYMMDD-HHMMSS
constexpr mode_t REPLAY_MODE = 0644;

constexpr size_t DATE_DIGITS = 8;  // YYYYMMDD
constexpr size_t TIME_DIGITS = 6;  // HHMMSS

// Whether `name` is a kept replay, STAMP-SCORE[-record][-COPY].replay (the score perhaps below zero), and
// whether it made a record.
bool is_kept_replay(std::string_view name, bool& record) {
  const auto digits = [&](size_t count) {  // exactly `count` digits first (0: any number but none), taken off
    size_t n = 0;
    while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
    if (n == 0 || (count != 0 && n != count)) return false;
    name.remove_prefix(n);
    return true;
  };
  const auto mark = [&](std::string_view text) {
    if (name.substr(0, text.size()) != text) return false;
    name.remove_prefix(text.size());
    return true;
  };
  if (!digits(DATE_DIGITS) || !mark("-") || !digits(TIME_DIGITS) || !mark("-")) return false;
  mark("-");  // a score below zero
  if (!digits(0)) return false;
  record = mark(RECORD_MARK);
  if (mark("-") && !digits(0)) return false;
  return name == REPLAY_SUFFIX;
}

// The text in a new file at `path`, made there and nowhere else; false with errno set.
bool write_new(const std::filesystem::path& path, std::string_view text) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, REPLAY_MODE);
  if (descriptor < 0) return false;
  const bool written = write_all(descriptor, text) && ::fsync(descriptor) == 0;
  const int saved = errno;
  const bool closed = ::close(descriptor) == 0;
  errno = written ? errno : saved;
  return written && closed;
}

std::string numbered(const std::string& name, int copy) {
  if (copy == 1) return name;
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(copy) + name.substr(dot);
}

}  // namespace

std::string replay_file_name(const std::tm& when, int score, bool made_record) {
  char stamp[STAMP_CHARS + 1];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  return std::string(stamp) + "-" + std::to_string(score) + (made_record ? std::string(RECORD_MARK) : "") +
         std::string(REPLAY_SUFFIX);
}

std::vector<std::string> replays_to_remove(std::vector<std::string> names, std::size_t keep) {
  std::vector<std::string> kept;
  for (std::string& name : names) {
    bool record = false;
    if (is_kept_replay(name, record)) kept.push_back(std::move(name));
  }
  std::sort(kept.begin(), kept.end(), std::greater<>());  // the newest first
  std::vector<std::string> removed;
  for (size_t i = keep; i < kept.size(); ++i) {
    bool record = false;
    is_kept_replay(kept[i], record);
    if (!record) removed.push_back(kept[i]);
  }
  return removed;
}

std::filesystem::path save_new_file(const std::filesystem::path& folder, const std::string& name, std::string_view text,
                                    std::string& error) {
  if (!make_folders(folder, error)) return {};
  const std::filesystem::path partial = folder / ("." + name + std::string(PARTIAL_SUFFIX));
  if (!write_new(partial, text)) {
    error = "cannot write " + safe_name(partial.string()) + ": " + std::strerror(errno);
    ::unlink(partial.c_str());
    return {};
  }
  for (int copy = 1; copy <= MAX_NAME_TRIES; ++copy) {
    const std::filesystem::path path = folder / numbered(name, copy);
    if (::link(partial.c_str(), path.c_str()) == 0) {
      ::unlink(partial.c_str());
      return path;
    }
    if (errno != EEXIST) break;
  }
  error = "cannot keep " + safe_name((folder / name).string()) + ": " + std::strerror(errno);
  ::unlink(partial.c_str());
  return {};
}

std::filesystem::path keep_replay(const std::filesystem::path& folder, std::string_view text, int score,
                                  bool made_record, const std::tm& when, std::string& error) {
  const std::filesystem::path path = save_new_file(folder, replay_file_name(when, score, made_record), text, error);
  if (path.empty()) return path;
  std::vector<std::string> names;
  std::error_code listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, listing)) {
    if (entry.is_regular_file(listing)) names.push_back(entry.path().filename().string());
  }
  for (const std::string& old : replays_to_remove(std::move(names))) ::unlink((folder / old).c_str());
  return path;
}

}  // namespace rebote
