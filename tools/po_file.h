// The PO files of po/ as the build tools read them: each message's context, msgid, msgstr and fuzzy mark.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rebote_tools {

struct Message {
  std::string context;
  std::string msgid;
  std::string msgstr;
  bool fuzzy = false;
};

using Key = std::pair<std::string, std::string>;

struct PoError {
  std::string what;
};

// The messages of the PO file at `path` (its header left out); throws PoError with the file and line of
// what it cannot read.
std::vector<Message> read_po(const std::filesystem::path& path);

}  // namespace rebote_tools
