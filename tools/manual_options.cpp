// Writes the manual's options, settings keys and script key names from the options table into the page
// between its marks, or with --check says whether the page is up to date.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "media/script.h"
#include "session/options.h"
#include "session/saved_data.h"

namespace {

constexpr std::string_view START_MARK = ".\\\" From here to the end mark the text comes from the options table";
constexpr std::string_view END_MARK = ".\\\" End of the part from the options table.";

// The page with its generated part renewed; empty when the marks are missing.
std::string renewed(const std::string& page) {
  const size_t start = page.find(START_MARK);
  const size_t end = page.find(END_MARK);
  if (start == std::string::npos || end == std::string::npos || end < start) return {};
  const size_t after_start = page.find('\n', start) + 1;
  const std::vector<std::string_view> keys = rebote::script_key_names();
  return page.substr(0, after_start) + rebote::manual_options(keys) + page.substr(end);
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: rebote_manual [--check] PAGE\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    std::cerr << "rebote_manual: cannot read " << path << "\n";
    return 1;
  }
  const std::string page = text.str();
  const std::string wanted = renewed(page);
  if (wanted.empty()) {
    std::cerr << "rebote_manual: " << path << " lacks the marks of the generated part\n";
    return 1;
  }
  if (check) {
    if (wanted == page) return 0;
    std::cerr << "rebote_manual: " << path << " is not what the options table says; run rebote_manual " << path << "\n";
    return 1;
  }
  std::string error;
  if (wanted != page && !rebote::write_file_whole(path, wanted, error)) {
    std::cerr << "rebote_manual: " << error << "\n";
    return 1;
  }
  return 0;
}
