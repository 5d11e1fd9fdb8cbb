// Fuzz target: a whole headless run from an arbitrary command line and key script.
//
// Input: byte 0 the number of words of the command line (modulo 16); then
// the words, each ended by a NUL byte; the rest is the key script, which the
// command line names as "script" ahead of the words. The words keep their
// raw bytes, control bytes and all, so that every message about a name is
// tried; every file the run writes lands in a folder of the fuzzer's own under
// /tmp: a "/" in a word becomes "_", so no word names a path elsewhere. A run
// stops at clock tick MAX_TICKS at the latest: a --ticks among the words is
// brought within it, and "--ticks MAX_TICKS" follows the words (a word that
// ends them, "--", goes).
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/headless_host.h"
#include "session/start_command.h"

namespace rebote {
namespace {

constexpr size_t MAX_WORDS = 16;
constexpr size_t MAX_WORD_BYTES = 64;
constexpr uint64_t MAX_TICKS = 200;  // past the title, into the menu
constexpr std::string_view SCRIPT_NAME = "script";
constexpr std::string_view TICKS_OPTION = "--ticks";
constexpr size_t MAX_MESSAGE_LINE_BYTES = 1200;  // two names of MAX_WORD_BYTES, each byte shown as \xNN
constexpr int EXIT_BAD_COMMAND_LINE = 2;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz_command_line: %s\n", what.c_str());
  std::abort();
}

// A word as it may stand on the command line here: short, and naming nothing outside the folder.
std::string confined(std::string_view word) {
  std::string out(word.substr(0, MAX_WORD_BYTES));
  for (char& c : out) {
    if (c == '/') c = '_';
  }
  return out;
}

// A --ticks value past MAX_TICKS is brought within it; anything else is left for the option reader to judge.
std::string bounded_ticks(const std::string& value) {
  uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ticks);
  if (ec != std::errc() || end != value.data() + value.size() || ticks <= MAX_TICKS) return value;
  return std::to_string(ticks % (MAX_TICKS + 1));
}

struct Case {
  std::vector<std::string> words;
  std::string_view script;
};

Case read_case(std::span<const uint8_t> data) {
  Case c;
  const size_t word_count = data.empty() ? 0 : data[0] % MAX_WORDS;
  std::string_view rest(reinterpret_cast<const char*>(data.data()), data.size());
  rest.remove_prefix(std::min<size_t>(1, rest.size()));
  c.words = {"--script", std::string(SCRIPT_NAME)};
  for (size_t i = 0; i < word_count && !rest.empty(); ++i) {
    const size_t end = std::min(rest.size(), rest.find('\0'));
    std::string word = confined(rest.substr(0, end));
    rest.remove_prefix(std::min(rest.size(), end + 1));
    const bool after_ticks = c.words.back() == TICKS_OPTION;
    if (word.starts_with(std::string(TICKS_OPTION) + "=")) {
      word = std::string(TICKS_OPTION) + "=" + bounded_ticks(word.substr(TICKS_OPTION.size() + 1));
    } else if (after_ticks) {
      word = bounded_ticks(word);
    }
    c.words.push_back(word);
  }
  std::erase(c.words, "--");  // the bound must stay an option
  c.words.insert(c.words.end(), {std::string(TICKS_OPTION), std::to_string(MAX_TICKS)});
  c.script = rest;
  return c;
}

// The fuzzer's own folder, the current one during every run (the fuzzer's own
// files stay where they were named); emptied after each.
class RunFolder {
 public:
  RunFolder() {
    char pattern[] = "/tmp/rebote_fuzz_command_line_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fault("no folder for the runs");
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  void enter() {
    outside_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  void leave_empty() const {
    std::filesystem::current_path(outside_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path outside_;
};

// Messages speak of the input without passing on its raw bytes, and stay short whatever the input.
void check_messages(const std::string& messages, int status) {
  if (status == EXIT_BAD_COMMAND_LINE && messages.empty()) fault("a refused command line without a message");
  std::istringstream lines(messages);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > MAX_MESSAGE_LINE_BYTES) fault("a message line of " + std::to_string(line.size()) + " bytes");
    for (const char c : line) {
      if ((c >= 0 && c < ' ') || c == '\x7F') fault("a raw control byte in a message: " + line);
    }
  }
}

void run_case(const Case& c, RunFolder& folder) {
  folder.enter();
  std::ofstream(std::string(SCRIPT_NAME), std::ios::binary) << c.script;
  std::vector<std::string> words = {"rebote", "--headless"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  const std::vector<std::string_view> args(words.begin() + 1, words.end());

  std::ostringstream text;
  std::ostringstream messages;
  std::streambuf* const out = std::cout.rdbuf(text.rdbuf());
  std::streambuf* const err = std::cerr.rdbuf(messages.rdbuf());
  // Settings and saved data are the window's: a headless run is given no folders for them.
  SessionOptions options;
  const std::optional<int> answered = read_command(args, SavedDataFolders{}, options, std::cout, std::cerr);
  const int status = answered ? *answered : run_headless(options, REBOTE_BUILD_DIR "/rebote");
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  folder.leave_empty();

  if (status < 0 || status > EXIT_BAD_COMMAND_LINE) fault("exit status " + std::to_string(status));
  check_messages(messages.str(), status);
}

}  // namespace
}  // namespace rebote

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rebote::RunFolder folder;
  rebote::run_case(rebote::read_case(std::span<const uint8_t>(data, size)), folder);
  return 0;
}
