// The command-line options both hosts take alike, the loop that reads them beside a host's own, and the files
// they name.
#include "session/common_options.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

namespace rebote {

namespace {

// A shared switch; false when `arg` is none.
bool take_common_switch(std::string_view arg, CommonOptions& options) {
  if (arg == "--mute") {
    options.muted = true;
  } else if (arg == "--speaker-filter") {
    options.speaker_filter = true;
  } else {
    return false;
  }
  return true;
}

// These names must match the branches of take_common_value: one listed only here would swallow its
// value and report no problem.
bool common_takes_value(std::string_view arg) {
  return arg == "--volume" || arg == "--script" || arg == "--trace" || arg == "--records";
}

// A shared option with its value; returns an error message, empty when all is well.
std::string take_common_value(std::string_view arg, std::string_view value, CommonOptions& options) {
  if (arg == "--volume") {
    if (!parse_int(value, 0, MAX_VOLUME_PERCENT, options.volume_percent)) {
      return "--volume takes 0..100, not '" + std::string(value) + "'";
    }
  } else if (arg == "--script") {
    options.script_path = value;
  } else if (arg == "--trace") {
    options.trace_path = value;
  } else if (arg == "--records") {
    options.records_path = value;
  }
  return {};
}

bool read_file(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  // An empty file still counts as read: inserting nothing marks buffer as failed, not file, and
  // contents comes out empty.
  buffer << file.rdbuf();
  contents = buffer.str();
  return !file.bad();
}

}  // namespace

std::string parse_host_options(int argc, char** argv, int first, CommonOptions& common, HostOptions& own) {
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Shared switches are tried first, so the host is asked only about names that are not shared.
    if (take_common_switch(arg, common) || own.take_switch(arg)) continue;
    const bool common_value = common_takes_value(arg);
    if (!common_value && !own.takes_value(arg)) return "unknown option '" + std::string(arg) + "'";
    if (i + 1 >= argc) return std::string(arg) + " needs a value";
    // The next argument is the value whatever it looks like: --trace --mute names a trace path of
    // "--mute" and mutes nothing.
    const std::string_view value = argv[++i];
    std::string problem = common_value ? take_common_value(arg, value, common) : own.take_value(arg, value);
    if (!problem.empty()) return problem;
  }
  return {};
}

bool parse_int(std::string_view text, int low, int high, int& value) {
  int parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // from_chars stops at the first character it cannot use, so the end test is what refuses "12x";
  // a leading blank or plus sign fails outright.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error) {
  std::string text;
  if (!read_file(path, text)) {
    error = "cannot read script " + path;
    return ScriptRead::Unreadable;
  }
  // A problem line of 0 means no problem. The parsed script is stored before that is tested, so
  // script changes on BadLine too, but not on Unreadable.
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line == 0) return ScriptRead::Ok;
  error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
  return ScriptRead::BadLine;
}

void keep_records(const std::string& path, Program& program, std::optional<RecordFile>& record_file) {
  if (path.empty()) return;
  record_file.emplace(path, std::cerr);
  record_file->load(program.records);
  // The file object lives inside the caller's optional and the program keeps a pointer to it, so
  // the optional must not be reset or refilled while the program still uses it.
  program.record_file = &*record_file;
}

}  // namespace rebote
