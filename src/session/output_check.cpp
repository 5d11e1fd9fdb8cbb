// Outputs that would clobber each other or an input: found by the files themselves (device and inode), before
// anything is opened.
#include "session/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "media/safe_text.h"

namespace rebote {

namespace {

constexpr std::string_view STDOUT_PATH = "/dev/stdout";

// What a file is: its device and inode when it exists, else the absolute path it would have (empty when
// unknown: then it is the same as nothing else).
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string where;
  bool shared_freely = false;  // a character device: writes to it do not clobber anything
  bool operator==(const Identity& other) const {
    if (exists != other.exists) return false;
    if (exists) return device == other.device && inode == other.inode;
    return !where.empty() && where == other.where;
  }
};

Identity from_stat(const struct stat& info) {
  return Identity{true, info.st_dev, info.st_ino, {}, S_ISCHR(info.st_mode)};
}

// The name a path ends at once its symlinks are followed, as far as they lead: a dangling link names the
// file it would make.
std::filesystem::path after_links(const std::filesystem::path& path) {
  constexpr int MOST_LINKS = 40;  // as the system follows them
  std::filesystem::path at = path;
  std::error_code error;
  for (int hops = 0; hops < MOST_LINKS && std::filesystem::is_symlink(at, error); ++hops) {
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

Identity identity_of(const NamedFile& file) {
  struct stat info {};
  if (file.path == STDOUT_PATH && ::fstat(STDOUT_FILENO, &info) == 0) return from_stat(info);
  if (::stat(file.path.c_str(), &info) == 0) return from_stat(info);
  // A name that cannot be looked up (a link loop, a folder it may not search) is compared as written, made
  // absolute; one that cannot even be made absolute is taken for a file of its own.
  std::error_code error;
  std::filesystem::path where = std::filesystem::absolute(after_links(file.path), error);
  if (error) return Identity{false, 0, 0, {}, false};
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(where, error);
  where = error ? where.lexically_normal() : canonical;
  return Identity{false, 0, 0, where.string(), false};
}

std::string described(const NamedFile& file) {
  return file.path == STDOUT_PATH ? "standard output" : file.option + " " + safe_quote(file.path);
}

}  // namespace

std::string find_clobbering(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  std::vector<Identity> output_ids;
  for (const NamedFile& output : outputs) output_ids.push_back(identity_of(output));
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (output_ids[i].shared_freely) continue;
    for (size_t j = 0; j < i; ++j) {
      if (output_ids[i] == output_ids[j]) {
        return described(outputs[j]) + " and " + described(outputs[i]) + " name the same file";
      }
    }
    for (const NamedFile& input : inputs) {
      if (output_ids[i] == identity_of(input)) {
        return described(outputs[i]) + " would write over " + described(input);
      }
    }
  }
  return {};
}

std::string find_missing_folder(const std::vector<NamedFile>& outputs) {
  for (const NamedFile& output : outputs) {
    if (output.folder_made || output.path == STDOUT_PATH) continue;
    const std::filesystem::path folder = std::filesystem::path(output.path).parent_path();
    struct stat info {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0) {
      return "cannot write " + described(output) + ": no folder " + safe_quote(folder.string());
    }
    if (!S_ISDIR(info.st_mode)) {
      return "cannot write " + described(output) + ": " + safe_quote(folder.string()) + " is not a folder";
    }
  }
  return {};
}

std::string find_clobbering_with_stdout(std::vector<NamedFile> outputs, const std::vector<NamedFile>& inputs) {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode)) outputs.push_back({"", std::string(STDOUT_PATH)});
  return find_clobbering(outputs, inputs);
}

}  // namespace rebote
