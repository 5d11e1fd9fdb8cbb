// Loading block files into the work segment, and where the data files are found.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/runtime_error.h"

namespace rebote {

namespace {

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

[[noreturn]] void fail(ErrorNumber number, const std::string& detail) {
  throw RuntimeError(number, ErrorPlace::LoadBlock, detail);
}

ErrorNumber open_error(int error_code) {
  switch (error_code) {
    case ENOENT: return ErrorNumber::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ErrorNumber::PathNotFound;
    default: return ErrorNumber::AccessDenied;
  }
}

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
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "dir/" as "dir"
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
  if (environment != nullptr && *environment != '\0') choices.environment = environment;
  choices.executable = executable;
  choices.installed = INSTALLED_DATA_DIR;
  choices.installed_from_binaries = INSTALLED_DATA_DIR_FROM_BINARIES;
  return data_folders(choices);
}

std::filesystem::path Files::find(std::string_view name) const {
  std::error_code error;
  bool folder_found = false;
  for (const auto& folder : folders_) {
    const std::filesystem::path candidate = folder / name;
    if (std::filesystem::exists(candidate, error)) return candidate;
    folder_found = folder_found || std::filesystem::is_directory(candidate.parent_path(), error);
  }
  if (!folder_found) {
    fail(ErrorNumber::PathNotFound, std::string(name) + ": path not found (looked in " + folder_list(folders_) + ")");
  }
  fail(ErrorNumber::FileNotFound, std::string(name) + ": file not found (looked in " + folder_list(folders_) + ")");
}

void Files::LOAD_BLOCK(std::string_view name, uint16_t offset, Memory& memory) const {
  const std::filesystem::path path = find(name);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    fail(ErrorNumber::AccessDenied, path.string() + ": is a folder, not a file");
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int code = errno;
    fail(open_error(code), path.string() + ": " + std::strerror(code));
  }
  uint8_t header[BLOCK_HEADER_BYTES] = {};
  const size_t header_read = std::fread(header, 1, sizeof header, file);
  if (std::ferror(file)) {
    const int code = errno;
    std::fclose(file);
    fail(ErrorNumber::DeviceIoError, path.string() + ": read failed: " + std::strerror(code));
  }
  if (header_read < 1 || header[0] != BLOCK_FILE_MARKER) {
    std::fclose(file);
    fail(ErrorNumber::BadFileFormat, path.string() + ": not a block file (no FDh marker)");
  }
  const uint32_t length = header_read == sizeof header ? (header[5] | (header[6] << 8)) : 0;
  const uint32_t room = WORK_SEGMENT_BYTES - offset;
  const size_t wanted = length < room ? length : room;
  const size_t got = std::fread(&memory.work[offset], 1, wanted, file);
  const bool read_failed = got < wanted && std::ferror(file);
  const int code = errno;
  std::fclose(file);
  if (read_failed) fail(ErrorNumber::DeviceIoError, path.string() + ": read failed: " + std::strerror(code));
}

}  // namespace rebote
