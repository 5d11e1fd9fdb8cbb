// The page's files served from one folder: which request paths name a file, and each file's type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rebote::board {

struct SiteFile {
  int fd = -1;  // open for reading; the caller owns it
  std::size_t size = 0;
  std::string_view content_type;
};

class SiteFiles {
 public:
  explicit SiteFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  bool empty() const { return folder_.empty(); }
  // The file a decoded request path names ("/" is index.html), or nullopt: a path with a byte outside the
  // plain ones a page's files are named with, a part starting with a dot, or no such regular file.
  std::optional<SiteFile> open(std::string_view path) const;

 private:
  std::filesystem::path folder_;
};

// A file's type by its name's extension; application/octet-stream for any other.
std::string_view content_type_of(std::string_view name);

// Whether a decoded request path may name a page's file: a '/' first, then parts of letters, digits, '-', '_'
// and '.', none empty but the last and none starting with a dot.
bool plain_site_path(std::string_view path);

}  // namespace rebote::board
