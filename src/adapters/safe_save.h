// Saving the user's files: missing folders made, links followed, a regular file replaced whole or not at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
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

// Takes the exclusive lock of `fd`; with `wait`, tries again for a bounded time while another holds it.
bool lock_exclusive(int fd, bool wait);

// The mode a replacing file gets, and the owner it keeps when it replaces one.
struct FileKeeping {
  mode_t mode = PRIVATE_FILE_MODE;
  bool keep_owner = false;
  uid_t owner = 0;
  gid_t group = 0;
};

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

// The whole save of a file with no lock of its own: links followed, missing folders made, only a regular
// file (or none) replaced, its mode and owner kept (a new one gets `new_file_mode`), under the lock of its
// folder. False with the reason in `problem`, the file left as it was.
bool save_file(const std::filesystem::path& path, std::string_view text, std::string& problem,
               mode_t new_file_mode = PRIVATE_FILE_MODE);

}  // namespace rebote
