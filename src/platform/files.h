// Loading block files into the work segment, and where the data files are found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace rebote {

inline constexpr uint8_t BLOCK_FILE_MARKER = 0xFD;
inline constexpr int BLOCK_HEADER_BYTES = 7;

// Where a data file may lie, most trusted first.
struct DataFolderChoices {
  std::optional<std::filesystem::path> chosen;       // --data-dir
  std::optional<std::filesystem::path> environment;  // REBOTE_DATA_DIR
  std::filesystem::path executable;                  // empty when unknown
  std::filesystem::path installed;                   // the data folder of the install prefix
  std::filesystem::path installed_from_binaries;     // the same folder relative to the executable's
};

// The folders a data file is looked for in, in order: the chosen folder, the
// environment's, the executable's folder (a build tree), the installed data
// folder (first as found from the executable, then as configured), the current
// folder last, so that stray files there cannot shadow an installed game's.
std::vector<std::filesystem::path> data_folders(const DataFolderChoices& choices);

// data_folders() for this program: `data_dir` given by --data-dir, the
// environment's REBOTE_DATA_DIR, and the install folders it was built for.
std::vector<std::filesystem::path> default_data_folders(const std::filesystem::path& executable,
                                                        const std::optional<std::filesystem::path>& data_dir = {});

// A data file read whole (as far as a block of it can reach), kept in memory under its name.
struct DataFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
using DataFiles = std::vector<DataFile>;

class Files {
 public:
  // Called when a signal cuts a blocking open or read short (a FIFO waiting for
  // its writer), before the call is tried again; it may end the run by throwing.
  using Interrupted = std::function<void()>;

  explicit Files(std::vector<std::filesystem::path> folders = {"."}, Interrupted interrupted = {})
      : folders_(std::move(folders)), interrupted_(std::move(interrupted)) {}
  // Loads from the files given only, never from a folder; a name not among them is run-time error 53.
  explicit Files(std::shared_ptr<const DataFiles> loaded) : folders_(), loaded_(std::move(loaded)) {}

  // Reads each of `names` whole from where LOAD_BLOCK would find it; the same run-time errors.
  DataFiles read_whole(std::span<const std::string_view> names) const;

  // Loads the block of a block file at `offset` of the work segment. Bytes that
  // would lie past its end are not loaded; a file shorter than its header says
  // loads what it has. Run-time errors 53, 54, 57 (a failed read), 75 and 76.
  void LOAD_BLOCK(std::string_view name, uint16_t offset, Memory& memory) const;

 private:
  std::filesystem::path find(std::string_view name) const;

  std::vector<std::filesystem::path> folders_;
  Interrupted interrupted_;
  std::shared_ptr<const DataFiles> loaded_;
};

}  // namespace rebote
