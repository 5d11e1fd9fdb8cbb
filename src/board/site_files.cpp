// The page's files served from one folder, each with its type.
#include "board/site_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace rebote::board {

namespace {

// Turns a request path into an open descriptor with its size and content type. SiteFiles::open
// first puts the path through plain_site_path, which looks only at the text, so a refused path
// never reaches the file system. The index name is added to a path ending in a slash before
// content_type_of picks the type from the result.
constexpr std::string_view INDEX_FILE = "index.html";

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> TYPES = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".wasm", "application/wasm"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/vnd.microsoft.icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".po", "text/plain; charset=utf-8"},
    {".woff2", "font/woff2"},
    {".map", "application/json"},
}};

bool plain_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

std::string_view content_type_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const auto dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    for (const auto& [extension, type] : TYPES)
      if (name.substr(dot) == extension) return type;
  return "application/octet-stream";
}

bool plain_site_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t part_start = 1;
  // The index runs one past the last byte so the final part is judged like the others: in "/a/.b"
  // the part starting at 3 is refused when i reaches 5.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const bool last = i == path.size();
      if (i == part_start && !last) return false;          // an empty part ("//")
      if (i > part_start && path[part_start] == '.') return false;  // ".", "..", a hidden file
      part_start = i + 1;
    } else if (!plain_byte(path[i])) {
      return false;
    }
  }
  return true;
}

std::optional<SiteFile> SiteFiles::open(std::string_view path) const {
  if (folder_.empty() || !plain_site_path(path)) return std::nullopt;
  std::string relative(path.substr(1));
  if (relative.empty() || relative.back() == '/') relative += INDEX_FILE;
  const auto file = folder_ / relative;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the regular-file check below
  // could turn it down.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status{};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return SiteFile{fd, static_cast<std::size_t>(status.st_size), content_type_of(relative)};
}

}  // namespace rebote::board
