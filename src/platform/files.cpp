// Loading block files into the work segment, and where the data files are found.
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/runtime_error.h"

namespace rebote {

namespace {

// Turns a list of candidate folders into the place a block file is read from, and copies its block
// into the work segment. Folder choices become an ordered list without repeats, and the first
// folder that holds the name wins. A block is loaded either straight from disk through a
// descriptor wrapper that retries after signals, or from files read whole into memory beforehand.
// Both ways check the marker and cut the block to what fits and what the file holds. Failures
// leave as a thrown RuntimeError.
constexpr const char* DATA_DIR_VARIABLE = "REBOTE_DATA_DIR";

// Set by the build from the install prefix; a build without them finds its data beside itself.
#ifdef REBOTE_INSTALLED_DATA_DIR
constexpr const char* INSTALLED_DATA_DIR = REBOTE_INSTALLED_DATA_DIR;
#else
constexpr const char* INSTALLED_DATA_DIR = "";
#endif
#ifdef REBOTE_INSTALLED_DATA_DIR_FROM_BINARIES
constexpr const char* INSTALLED_DATA_DIR_FROM_BINARIES = REBOTE_INSTALLED_DATA_DIR_FROM_BINARIES;
#else
constexpr const char* INSTALLED_DATA_DIR_FROM_BINARIES = "";
#endif

// The place reported is LoadBlock for each failure here, also when the file was being read ahead
// by read_whole.
[[noreturn]] void fail(ErrorNumber number, const std::string& detail) {
  throw RuntimeError(number, ErrorPlace::LoadBlock, detail);
}

// Causes without a case of their own, such as a lack of permission or of free descriptors, count
// as access denied; the message text still carries the system's reason.
ErrorNumber open_error(int error_code) {
  switch (error_code) {
    case ENOENT: return ErrorNumber::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ErrorNumber::PathNotFound;
    default: return ErrorNumber::AccessDenied;
  }
}

// A data file open for reading; closed when it goes out of scope. A signal
// that cuts a wait short is no error: the call is tried again once the
// interruption handler has had its say.
class OpenFile {
 public:
  // Returns only with an open descriptor. When fail or the handler throws, the object was never
  // constructed, so the destructor does not run on -1.
  OpenFile(const std::filesystem::path& path, const Files::Interrupted& interrupted)
      : path_(path), interrupted_(interrupted) {
    for (;;) {
      descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor_ >= 0) return;
      // Taken at once, since building the message makes calls that may change errno.
      const int code = errno;
      if (code != EINTR) fail(open_error(code), path.string() + ": " + std::strerror(code));
      was_interrupted();
    }
  }
  // A copy would close the same descriptor a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(descriptor_); }

  // Reads `count` bytes, fewer only where the file ends; a failed read is run-time error 57.
  size_t read_up_to(uint8_t* into, size_t count) const {
    // One read may deliver less than asked, as a FIFO does: with count 7 and reads of 3 and 4
    // bytes, done goes 0, 3, 7. A result of 0 is the end of the file, which is no error.
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(descriptor_, into + done, count - done);
      if (got == 0) break;
      if (got > 0) {
        done += static_cast<size_t>(got);
        continue;
      }
      const int code = errno;
      if (code != EINTR) fail(ErrorNumber::DeviceIoError, path_.string() + ": read failed: " + std::strerror(code));
      was_interrupted();
    }
    return done;
  }

 private:
  void was_interrupted() const {
    // Calling an empty std::function would throw, so a missing handler just means trying again. If
    // the handler throws during a read, the destructor still closes the file.
    if (interrupted_) interrupted_();
  }

  // Both are references, so the path and the handler must outlive this object.
  const std::filesystem::path& path_;
  const Files::Interrupted& interrupted_;
  int descriptor_ = -1;
};

std::string folder_list(const std::vector<std::filesystem::path>& folders) {
  std::string list;
  for (const auto& folder : folders) list += (list.empty() ? "" : ", ") + folder.string();
  return list;
}

}  // namespace

std::vector<std::filesystem::path> data_folders(const DataFolderChoices& choices) {
  std::vector<std::filesystem::path> folders;
  const auto add = [&folders](const std::filesystem::path& folder) {
    if (folder.empty()) return;
    std::filesystem::path normal = folder.lexically_normal();
    // A path ending in a slash has no filename, so its parent drops the slash and "data/" and
    // "data" compare equal below. The root "/" has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "dir/" as "dir"
    // A repeated folder keeps its first, higher place.
    if (std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
  };
  if (choices.chosen) add(*choices.chosen);
  if (choices.environment) add(*choices.environment);
  if (!choices.executable.empty()) {
    const std::filesystem::path binaries = choices.executable.parent_path();
    add(binaries);
    if (!choices.installed_from_binaries.empty()) add(binaries / choices.installed_from_binaries);
  }
  add(choices.installed);
  add(".");
  return folders;
}

std::vector<std::filesystem::path> default_data_folders(const std::filesystem::path& executable,
                                                        const std::optional<std::filesystem::path>& data_dir) {
  DataFolderChoices choices;
  choices.chosen = data_dir;
  const char* environment = std::getenv(DATA_DIR_VARIABLE);
  // A variable that is set but empty counts as not set.
  if (environment != nullptr && *environment != '\0') choices.environment = environment;
  choices.executable = executable;
  choices.installed = INSTALLED_DATA_DIR;
  choices.installed_from_binaries = INSTALLED_DATA_DIR_FROM_BINARIES;
  return data_folders(choices);
}

std::filesystem::path Files::find(std::string_view name) const {
  // With an error code the queries do not throw: a folder that cannot be examined counts as not
  // holding the file, and the search goes on.
  std::error_code error;
  bool folder_found = false;
  for (const auto& folder : folders_) {
    const std::filesystem::path candidate = folder / name;
    if (std::filesystem::exists(candidate, error)) return candidate;
    // Tests the candidate's parent, not the folder itself, because a name may contain a subfolder.
    // This decides between "path not found" and "file not found" below.
    folder_found = folder_found || std::filesystem::is_directory(candidate.parent_path(), error);
  }
  if (!folder_found) {
    fail(ErrorNumber::PathNotFound, std::string(name) + ": path not found (looked in " + folder_list(folders_) + ")");
  }
  fail(ErrorNumber::FileNotFound, std::string(name) + ": file not found (looked in " + folder_list(folders_) + ")");
}

namespace {

// A block file held in memory, loaded as LOAD_BLOCK loads one from its file.
void load_block_bytes(const DataFile& file, uint16_t offset, Memory& memory) {
  const std::vector<uint8_t>& bytes = file.bytes;
  if (bytes.empty() || bytes[0] != BLOCK_FILE_MARKER) {
    fail(ErrorNumber::BadFileFormat, file.name + ": not a block file (no FDh marker)");
  }
  // The length is stored low byte first: bytes 0x34 and 0x12 give 0x1234, or 4660. A file too
  // short for a whole header has length 0.
  const size_t length = bytes.size() >= BLOCK_HEADER_BYTES ? (bytes[5] | (bytes[6] << 8)) : 0;
  const size_t room = WORK_SEGMENT_BYTES - offset;
  const size_t held = bytes.size() > BLOCK_HEADER_BYTES ? bytes.size() - BLOCK_HEADER_BYTES : 0;
  // The smallest limit wins: a length of 4660 with only 1000 bytes held after the header loads
  // 1000.
  const size_t count = std::min({length, room, held});
  std::copy_n(bytes.begin() + BLOCK_HEADER_BYTES, count, memory.work.begin() + offset);
}

}  // namespace

DataFiles Files::read_whole(std::span<const std::string_view> names) const {
  DataFiles files;
  for (const std::string_view name : names) {
    const std::filesystem::path path = find(name);
    std::error_code error;
    // A folder can be opened for reading and would fail only at the read, as a device error;
    // checking first reports it as access denied.
    if (std::filesystem::is_directory(path, error)) fail(ErrorNumber::AccessDenied, path.string() + ": is a folder, not a file");
    const OpenFile file(path, interrupted_);
    DataFile& kept = files.emplace_back();
    kept.name = std::string(name);
    // Sized for the largest useful file, then cut to the bytes that arrived, so a longer file is
    // kept only up to this limit.
    kept.bytes.resize(BLOCK_HEADER_BYTES + WORK_SEGMENT_BYTES);  // no block reaches further
    kept.bytes.resize(file.read_up_to(kept.bytes.data(), kept.bytes.size()));
  }
  return files;
}

void Files::LOAD_BLOCK(std::string_view name, uint16_t offset, Memory& memory) const {
  if (loaded_ != nullptr) {
    // The name must match exactly as it was given to read_whole; no folder or path rules apply
    // here.
    const auto file = std::find_if(loaded_->begin(), loaded_->end(), [name](const DataFile& f) { return f.name == name; });
    if (file == loaded_->end()) fail(ErrorNumber::FileNotFound, std::string(name) + ": not among the data files loaded");
    return load_block_bytes(*file, offset, memory);
  }
  const std::filesystem::path path = find(name);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    fail(ErrorNumber::AccessDenied, path.string() + ": is a folder, not a file");
  }
  const OpenFile file(path, interrupted_);
  uint8_t header[BLOCK_HEADER_BYTES] = {};
  const size_t header_read = file.read_up_to(header, sizeof header);
  if (header_read < 1 || header[0] != BLOCK_FILE_MARKER) {
    fail(ErrorNumber::BadFileFormat, path.string() + ": not a block file (no FDh marker)");
  }
  // A file with the marker but an incomplete header has length 0, so it loads nothing and raises
  // no error.
  const uint32_t length = header_read == sizeof header ? (header[5] | (header[6] << 8)) : 0;
  const uint32_t room = WORK_SEGMENT_BYTES - offset;
  // The count returned is not needed, because a file that ends early simply loads what it has.
  // Bytes go directly into the segment, so those read before an error remain there.
  file.read_up_to(&memory.work[offset], length < room ? length : room);
}

}  // namespace rebote
