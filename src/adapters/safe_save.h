// Saving the user's files: missing folders made, links followed, a regular file replaced whole or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rebote {

inline constexpr mode_t PRIVATE_FILE_MODE = 0600;

// A file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Closes now, for the callers that must know whether the close worked.
  bool close_now();

 private:
  int fd_ = -1;
};

// The system's words for an errno value.
std::string system_reason(int error);

// The folder a file lies in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file);

// Makes `folder` and the missing folders above it, new ones private to the user (0700). A folder that is
// there already is fine, whatever mkdir says of it. False with `problem` naming the folder and the reason.
bool make_folders(const std::filesystem::path& folder, std::string& problem);

// Writes all of `text`, going on after interruptions.
bool write_all(int fd, std::string_view text);

// Reads the open file from its start into `text`: all of it, or `most_bytes` and one byte more when it is
// larger, so that the caller can tell. A signal that cuts a read short is no error. False with `problem`
// giving the system's reason.
bool read_from_start(int fd, size_t most_bytes, std::string& text, std::string& problem);

// Follows the symlinks that `path` names until a file that is not one (or does not exist yet): that is
// the file to read and replace.
bool follow_links(const std::filesystem::path& path, std::filesystem::path& target, std::string& problem);

// How a save waits while another run holds the lock it needs: called between two tries (about every
// LOCK_RETRY_MILLISECONDS), it may pump the host's events; false gives up. Empty: one try, no wait.
using LockPatience = std::function<bool()>;
inline constexpr long LOCK_RETRY_MILLISECONDS = 5;
inline constexpr double LOCK_WAIT_SECONDS = 10;  // the longest a save waits for another run

// Waits for at most `seconds` of the wall clock, asking `go_on` (when given) between the tries.
LockPatience patience_for(double seconds, std::function<bool()> go_on = {});

// Takes the exclusive lock of `fd`, trying again while another holds it for as long as `patience` agrees.
// False with errno EWOULDBLOCK when it gave up.
bool lock_exclusive(int fd, const LockPatience& patience);

// The mode a replacing file gets, and the owner it keeps when it replaces one.
struct FileKeeping {
  mode_t mode = PRIVATE_FILE_MODE;
  bool keep_owner = false;
  uid_t owner = 0;
  gid_t group = 0;
};

// Why this run may not replace the file `facts` describe (lstat of `target`): it is no regular file, has other
// hard links, is read-only, lies in a folder this run cannot write, or has an owner a save could not keep.
// Empty when it may.
std::string replace_refusal(const std::filesystem::path& target, const struct stat& facts);

// What replacing the file `facts` describe keeps of it.
FileKeeping keeping_of(const struct stat& facts);

// The temporary a save writes beside `target` is left by a save that was cut short: removes it. Only
// while holding what guards the saves of `target`.
void remove_stale_temporary(const std::filesystem::path& target);

// Replaces `target` (no symlink) with `text` atomically: written beside it (with no name until it is whole,
// where the file system allows), given the kept mode and owner, put on the disk and renamed over it. Only
// while holding what guards the saves of `target`. False with the reason in `problem`.
bool replace_contents(const std::filesystem::path& target, const FileKeeping& keeping, std::string_view text,
                      std::string& problem);

// Whether the save may replace what the file holds now (nullopt: there is no file): it must be what this
// run read, or a file in the form the game writes.
using StillReplaceable = std::function<bool(const std::optional<std::string>& now)>;

// The largest user's file (settings, kept keys) that is read whole.
inline constexpr size_t MAX_USER_FILE_BYTES = 64 * 1024;

// The whole save of a user's file with no lock of its own, under the lock of its folder: links followed,
// missing folders made, and only a file that replace_refusal() allows and that `replaceable` accepts as it
// is at that moment (read whole, at most MAX_USER_FILE_BYTES) is replaced, keeping its mode and owner (a
// new one gets `new_file_mode`). False with the reason in `problem`, the file left as it was.
struct SaveRules {
  LockPatience patience;
  StillReplaceable replaceable;
  mode_t new_file_mode = PRIVATE_FILE_MODE;
};
bool save_file(const std::filesystem::path& path, std::string_view text, const SaveRules& rules, std::string& problem);

}  // namespace rebote
