// Fuzz target: arbitrary bytes read as the settings file, and the settings written back into it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "session/settings.h"

namespace rebote {
namespace {

constexpr std::string_view NAME = "rebote.conf";
constexpr std::string_view HOME = "/home/fuzz";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_settings: %s\n", what.c_str());
  std::abort();
}

// Each problem names the file and its line, and passes on no raw byte of the input.
void check_problems(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    if (!problem.starts_with(std::string(NAME) + ":")) fault("a problem without the file's name: " + problem);
    for (const char c : problem) {
      if ((c >= 0 && c < ' ') || c == '\x7F') fault("a raw control byte in a problem: " + problem);
    }
  }
}

// The lines of `held` that are no key's line must all stay, byte for byte and in order, in the file written back.
bool keeps_other_lines(std::string_view held, std::string_view written) {
  size_t at = 0;
  for (std::string_view rest = held; !rest.empty();) {
    const size_t end = std::min(rest.size(), rest.find('\n'));
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(rest.size(), end + 1));
    if (settings_key_of(line) != nullptr) continue;
    const size_t found = written.find(line, at);
    if (found == std::string_view::npos) return false;
    at = found + line.size();
  }
  return true;
}

void run_case(std::string_view text) {
  SessionOptions options;
  std::vector<std::string> problems;
  read_settings(text, NAME, options, problems, HOME);
  check_problems(problems);
  std::string problem;
  const std::string written = updated_settings(std::string(text), options, problem, HOME);
  if (!problem.empty()) {
    if (!written.empty()) fault("a refused save with a text");
    return;
  }
  SessionOptions again;
  std::vector<std::string> second;
  read_settings(written, NAME, again, second, HOME);
  if (settings_text(again) != settings_text(options)) fault("the settings written back read otherwise");
  if (updated_settings(written, again, problem, HOME) != written)
    fault("writing the same settings twice changes the file");
  if (!keeps_other_lines(text, written)) fault("a line that is no key's line was dropped");
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rebote::run_case(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
