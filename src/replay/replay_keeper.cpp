// The window's finished games kept as replays in the data folder: the last ones and every one that made a record.
#include "replay/replay_keeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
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

std::string numbered(const std::string& name, int copy) {
  if (copy == 1) return name;
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(copy) + name.substr(dot);
}

// The text written whole and on the disk; false with errno set.
bool write_synced(int descriptor, std::string_view text) { return write_all(descriptor, text) && ::fsync(descriptor) == 0; }

// A name in `folder` that no other run takes: this process's number and a random one.
std::filesystem::path private_partial_name(const std::filesystem::path& folder, const std::string& name) {
  static std::random_device random;
  return folder / ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(random()) +
                   std::string(PARTIAL_SUFFIX));
}

// Links the written file under `name` or the first free "NAME-N"; the path, or empty with errno set.
template <typename LinkTo>
std::filesystem::path link_under_free_name(const std::filesystem::path& folder, const std::string& name, LinkTo link_to) {
  for (int copy = 1; copy <= MAX_NAME_TRIES; ++copy) {
    const std::filesystem::path path = folder / numbered(name, copy);
    if (link_to(path)) return path;
    if (errno != EEXIST) break;
  }
  return {};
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
  const auto failed = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return std::filesystem::path();
  };
  // An unnamed file in the folder, given its name only once it is whole: nothing is left behind, whatever stops.
  const Descriptor unnamed(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, REPLAY_MODE));
  if (unnamed.get() >= 0) {
    if (!write_synced(unnamed.get(), text)) return failed("cannot write in " + safe_name(folder.string()));
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
    const auto path = link_under_free_name(folder, name, [&](const std::filesystem::path& to) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    return path.empty() ? failed("cannot keep " + safe_name((folder / name).string())) : path;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failed("cannot write in " + safe_name(folder.string()));
  // A file system without unnamed files: a name of this run's own, which only this run ever removes.
  std::filesystem::path partial;
  int descriptor = -1;
  for (int attempt = 0; descriptor < 0 && attempt < MAX_NAME_TRIES; ++attempt) {
    partial = private_partial_name(folder, name);
    descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, REPLAY_MODE);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) return failed("cannot write " + safe_name(partial.string()));
  Descriptor named(descriptor);
  std::filesystem::path path;
  if (write_synced(named.get(), text) && named.close_now()) {
    path = link_under_free_name(folder, name, [&](const std::filesystem::path& to) {
      return ::link(partial.c_str(), to.c_str()) == 0;
    });
  }
  const int saved = errno;
  ::unlink(partial.c_str());  // made by this run
  errno = saved;
  return path.empty() ? failed("cannot keep " + safe_name((folder / name).string())) : path;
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
