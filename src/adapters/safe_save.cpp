// Saving the user's files: missing folders made, links followed, a regular file replaced whole or not at all.
#include "adapters/safe_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "media/safe_text.h"

namespace rebote {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_LINK_DEPTH = 40;
constexpr long NANOSECONDS_PER_MILLISECOND = 1'000'000;
constexpr mode_t NEW_FOLDER_MODE = 0700;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr std::string_view TEMPORARY_SUFFIX = ".rebote-tmp";

// "/a/table" gives "/a/.table.rebote-tmp". Being in the same folder keeps the rename within one
// file system, and the fixed name lets a later run find what an interrupted save left behind.
fs::path temporary_beside(const fs::path& file) {
  return folder_of(file) / ("." + file.filename().string() + std::string(TEMPORARY_SUFFIX));
}

bool is_folder(const fs::path& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// Makes one folder; one that is there already is fine.
bool make_folder(const fs::path& folder, std::string& problem) {
  if (::mkdir(folder.c_str(), NEW_FOLDER_MODE) == 0) return true;
  // Kept now, because the stat in is_folder may overwrite errno.
  const int error = errno;
  if (is_folder(folder)) return true;
  struct stat facts {};
  const std::string why =
      ::lstat(folder.c_str(), &facts) == 0 ? "something else is in its place" : system_reason(error);
  problem = "cannot make the folder " + safe_name(folder.string()) + ": " + why;
  return false;
}

void pause_for_lock() {
  timespec pause{0, LOCK_RETRY_MILLISECONDS * NANOSECONDS_PER_MILLISECOND};
  // After a signal nanosleep has put the time left into `pause`, so the loop sleeps only the rest.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// A rename is sure to be on the disk only once its folder is synced too. A failure is ignored, as
// the new contents are already in place.
void sync_folder(const fs::path& folder) {
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Gives the file its contents, the kept owner and mode, and puts it on the disk.
bool fill(int fd, const FileKeeping& keeping, std::string_view text) {
  // The owner is set before the mode because fchown can clear the set-user and set-group bits;
  // fsync comes last so that it covers all of it.
  return write_all(fd, text) && (!keeping.keep_owner || ::fchown(fd, keeping.owner, keeping.group) == 0) &&
         ::fchmod(fd, keeping.mode) == 0 && ::fsync(fd) == 0;
}

// Writes the temporary file. Where the file system allows, it is written
// without a name and named only once it is whole, so that a save cut short
// leaves nothing behind; otherwise it is written under its name.
bool write_temporary(const fs::path& target, const FileKeeping& keeping, std::string_view text) {
  const fs::path temporary = temporary_beside(target);
  Descriptor fd(::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (fd.valid() && fill(fd.get(), keeping, text)) {
    // linkat gives the unnamed file its name through its /proc link, and fails if the name is
    // taken. A failure up to that point falls through to the named file below.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd.close_now();
  }
  fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  return fd.valid() && fill(fd.get(), keeping, text) && fd.close_now();
}

bool in_my_groups(gid_t group) {
  // getgroups need not list the effective group, so that is compared first.
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// What the regular file `target` holds now, read whole; nullopt with `problem` when it cannot be.
std::optional<std::string> held_now(const fs::path& target, std::string& problem) {
  const Descriptor fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  std::string text;
  if (!fd.valid() || !read_from_start(fd.get(), MAX_USER_FILE_BYTES, text, problem)) {
    if (problem.empty()) problem = "it cannot be read (" + system_reason(errno) + "); left as it is";
    return std::nullopt;
  }
  if (text.size() > MAX_USER_FILE_BYTES) {
    problem = "it is larger than " + std::to_string(MAX_USER_FILE_BYTES) + " bytes; left as it is";
    return std::nullopt;
  }
  return text;
}

// Under the lock of the target's folder: replaces the target if the rules allow it as it is now.
bool save_locked(const fs::path& target, std::string_view text, const SaveRules& rules, std::string& problem) {
  struct stat facts {};
  // The mode for a target that does not exist yet; fill() applies it with fchmod, so the umask
  // plays no part.
  FileKeeping keeping{rules.new_file_mode & PERMISSION_BITS};
  std::optional<std::string> now;
  if (::lstat(target.c_str(), &facts) == 0) {
    if (const std::string refusal = replace_refusal(target, facts); !refusal.empty()) {
      problem = "it " + refusal + "; left as it is";
      return false;
    }
    if (!(now = held_now(target, problem))) return false;
    keeping = keeping_of(facts);
  } else if (errno != ENOENT) {
    problem = system_reason(errno);
    return false;
  }
  // The callback gets the contents just read, or nullopt for a missing file. Asking under the lock
  // means no other run that takes this lock can change the file between the answer and the rename.
  if (rules.replaceable && !rules.replaceable(now)) {
    problem = now ? "it is not what this run read, nor in the form it writes; left as it is"
                  : "it was removed since this run read it; left so";
    return false;
  }
  return replace_contents(target, keeping, text, problem);
}

}  // namespace

void Descriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Gives up the number before closing, so that a failed close is not repeated on a number that may
// be in use elsewhere by then. Holding nothing counts as success.
bool Descriptor::close_now() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

std::string system_reason(int error) { return std::strerror(error); }

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

bool make_folders(const fs::path& folder, std::string& problem) {
  if (folder.empty() || is_folder(folder)) return true;
  fs::path made;
  // For "/a/b" this tries "/", "/a" and "/a/b" in turn; make_folder accepts those that exist.
  for (const fs::path& part : folder) {
    made /= part;
    if (!make_folder(made, problem)) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view text) {
  // A write may take only part of the text, so the loop goes on with the rest. Zero bytes written
  // count as failure.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_from_start(int fd, size_t most_bytes, std::string& text, std::string& problem) {
  // One byte beyond the limit tells the caller that the file is too large: for 4096, a text of
  // 4097. pread starts at offset 0 whatever was read before.
  text.assign(most_bytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = system_reason(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return true;
}

bool follow_links(const fs::path& path, fs::path& target, std::string& problem) {
  target = path;
  for (int depth = 0; depth <= MAX_LINK_DEPTH; ++depth) {
    struct stat facts {};
    if (::lstat(target.c_str(), &facts) != 0) {
      // A missing target is a success: this is the name under which the file can be made.
      if (errno == ENOENT) return true;
      problem = system_reason(errno);
      return false;
    }
    if (!S_ISLNK(facts.st_mode)) return true;
    std::string link(PATH_MAX, '\0');
    const ssize_t size = ::readlink(target.c_str(), link.data(), link.size());
    if (size < 0) {
      problem = system_reason(errno);
      return false;
    }
    link.resize(static_cast<size_t>(size));
    // A relative link counts from the folder of the link: "d/t" held in "/h/t" gives "/h/d/t".
    target = fs::path(link).is_absolute() ? fs::path(link) : folder_of(target) / link;
  }
  problem = system_reason(ELOOP);
  return false;
}

LockPatience patience_for(double seconds, std::function<bool()> go_on) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return [until, go_on = std::move(go_on)] { return std::chrono::steady_clock::now() < until && (!go_on || go_on()); };
}

// LOCK_NB makes each try return at once, so that `patience` can be asked between tries.
// EWOULDBLOCK is set again on giving up, since callers tell a busy lock from other errors by it.
bool lock_exclusive(int fd, const LockPatience& patience) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (!patience || !patience()) {
      errno = EWOULDBLOCK;
      return false;
    }
    pause_for_lock();
  }
  return true;
}

std::string replace_refusal(const fs::path& target, const struct stat& facts) {
  if (!S_ISREG(facts.st_mode)) return "is not a regular file";
  if (facts.st_nlink > 1) return "has other hard links, which a save would split";
  // The bits are tested apart because faccessat lets root write a file of mode 0444. AT_EACCESS
  // asks with the effective user, as the later opens do.
  if ((facts.st_mode & WRITE_BITS) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return "is read-only";
  }
  if (::faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "is in a folder this run cannot write (" + system_reason(errno) + ")";
  }
  // Root can give a file to any owner; for others the fchown in fill() could fail, so it is
  // refused before anything is written.
  if (::geteuid() != 0 && (facts.st_uid != ::geteuid() || !in_my_groups(facts.st_gid))) {
    return "belongs to another user or group, which a save could not keep";
  }
  return {};
}

FileKeeping keeping_of(const struct stat& facts) {
  return FileKeeping{facts.st_mode & PERMISSION_BITS, true, facts.st_uid, facts.st_gid};
}

// Callers hold the save lock, or this could remove a file another run is writing. A folder of that
// name is left alone.
void remove_stale_temporary(const fs::path& target) {
  const fs::path temporary = temporary_beside(target);
  struct stat facts {};
  if (::lstat(temporary.c_str(), &facts) == 0 && (S_ISREG(facts.st_mode) || S_ISLNK(facts.st_mode))) {
    ::unlink(temporary.c_str());
  }
}

bool replace_contents(const fs::path& target, const FileKeeping& keeping, std::string_view text, std::string& problem) {
  // Needed first: both ways of making the temporary file refuse a name that exists.
  remove_stale_temporary(target);
  const fs::path temporary = temporary_beside(target);
  // The rename swaps the file in one step, so a reader finds the old contents or the new, not a
  // mixture.
  if (write_temporary(target, keeping, text) && ::rename(temporary.c_str(), target.c_str()) == 0) {
    sync_folder(folder_of(target));
    return true;
  }
  // Read before the unlink below can change errno.
  problem = system_reason(errno);
  ::unlink(temporary.c_str());
  return false;
}

bool save_file(const fs::path& path, std::string_view text, const SaveRules& rules, std::string& problem) {
  fs::path target;
  if (!follow_links(path, target, problem) || !make_folders(folder_of(target), problem)) return false;
  // The folder is locked and not the file, because a save puts a new file at the path while the
  // folder stays the same. The lock ends when this descriptor closes on return, after the rename.
  const Descriptor folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    problem = "cannot open its folder: " + system_reason(errno);
    return false;
  }
  if (!lock_exclusive(folder.get(), rules.patience)) {
    problem = errno == EWOULDBLOCK ? "another run keeps its folder locked"
                                   : "cannot lock its folder: " + system_reason(errno);
    return false;
  }
  return save_locked(target, text, rules, problem);
}

}  // namespace rebote
