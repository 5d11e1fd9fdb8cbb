// A manual page's part between its marks written from an options table, or with --check the word whether the
// page is up to date: the one main of the manual tools.
#include "manual_page.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "session/saved_data.h"

namespace rebote {

namespace {

constexpr std::string_view START_MARK = ".\\\" From here to the end mark the text comes from the options table";
constexpr std::string_view END_MARK = ".\\\" End of the part from the options table.";

// The page with its generated part renewed; empty when the marks are missing.
std::string renewed(const std::string& page, const std::string& generated) {
  const size_t start = page.find(START_MARK);
  const size_t end = page.find(END_MARK);
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  const size_t after_start = page.find('\n', start) + 1;
  return page.substr(0, after_start) + generated + page.substr(end);
}

}  // namespace

int renew_manual_page(int argc, char** argv, const std::string& tool, const std::string& generated) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: " << tool << " [--check] PAGE\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    std::cerr << tool << ": cannot read " << path << "\n";
    return 1;
  }
  const std::string page = text.str();
  const std::string wanted = renewed(page, generated);
  if (wanted.empty()) {
    std::cerr << tool << ": " << path << " lacks the marks of the generated part\n";
    return 1;
  }
  if (check) {
    if (wanted == page) return 0;
    std::cerr << tool << ": " << path << " is not what the options table says; run " << tool << " " << path << "\n";
    return 1;
  }
  std::string error;
  if (wanted != page && !write_file_whole(path, wanted, error)) {
    std::cerr << tool << ": " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace rebote
