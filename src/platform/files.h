// Loading block files into the work segment, and where the data files are found.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/memory.h"

namespace rebote {

inline constexpr uint8_t BLOCK_FILE_MARKER = 0xFD;
inline constexpr int BLOCK_HEADER_BYTES = 7;

// The folders a data file is looked for in, in order: the current folder,
// the executable's folder, the installed data folder.
std::vector<std::filesystem::path> default_data_folders(const std::filesystem::path& executable);

class Files {
 public:
  // Called when a signal cuts a blocking open or read short (a FIFO waiting for
  // its writer), before the call is tried again; it may end the run by throwing.
  using Interrupted = std::function<void()>;

  explicit Files(std::vector<std::filesystem::path> folders = {"."}, Interrupted interrupted = {})
      : folders_(std::move(folders)), interrupted_(std::move(interrupted)) {}

  // Loads the block of a block file at `offset` of the work segment. Bytes that
  // would lie past its end are not loaded; a file shorter than its header says
  // loads what it has. Run-time errors 53, 54, 57 (a failed read), 75 and 76.
  void LOAD_BLOCK(std::string_view name, uint16_t offset, Memory& memory) const;

 private:
  std::filesystem::path find(std::string_view name) const;

  std::vector<std::filesystem::path> folders_;
  Interrupted interrupted_;
};

}  // namespace rebote
