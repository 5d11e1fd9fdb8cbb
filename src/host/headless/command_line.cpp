// The headless command line: options, the script file, and the run from start to end.
#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "host/headless/headless_host.h"
#include "host/stop_signal.h"
#include "platform/machine.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/record_file.h"
#include "shell/run.h"

namespace rebote {

namespace {

constexpr int EXIT_BAD_USAGE = 2;
constexpr int MAX_VOLUME_PERCENT = 100;

bool parse_number(std::string_view text, uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

int usage_error(const std::string& message) {
  std::cerr << "rebote: " << message << "\n"
            << "usage: rebote --headless [--script FILE] [--ticks N] [--text TICK]... [--screenshot TICK:FILE]...\n"
            << "                         [--trace FILE] [--audio-log FILE] [--wav FILE] [--volume 0..100] [--mute]\n"
            << "                         [--speaker-filter] [--records FILE]\n";
  return EXIT_BAD_USAGE;
}

// Fills `options` from the arguments; returns an error message, empty when all is well.
std::string parse_options(int argc, char** argv, int first, HeadlessOptions& options) {
  for (int i = first; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? std::string_view(argv[i + 1]) : std::string_view();
    uint64_t number = 0;
    if (arg == "--mute") {
      options.muted = true;
      continue;
    }
    if (arg == "--speaker-filter") {
      options.speaker_filter = true;
      continue;
    }
    if (arg != "--script" && arg != "--ticks" && arg != "--text" && arg != "--screenshot" && arg != "--trace" &&
        arg != "--audio-log" && arg != "--wav" && arg != "--volume" && arg != "--records") {
      return "unknown option '" + std::string(arg) + "'";
    }
    if (!has_value) return std::string(arg) + " needs a value";
    ++i;
    if (arg == "--script") {
      options.script_path = value;
    } else if (arg == "--ticks") {
      if (!parse_number(value, number)) return "--ticks takes a tick number, not '" + std::string(value) + "'";
      options.stop_tick = number;
    } else if (arg == "--text") {
      if (!parse_number(value, number)) return "--text takes a tick number, not '" + std::string(value) + "'";
      options.text_ticks.push_back(number);
    } else if (arg == "--screenshot") {
      const size_t colon = value.find(':');
      if (colon == std::string_view::npos || !parse_number(value.substr(0, colon), number) ||
          colon + 1 == value.size()) {
        return "--screenshot takes TICK:FILE, not '" + std::string(value) + "'";
      }
      options.screenshots.emplace_back(number, std::string(value.substr(colon + 1)));
    } else if (arg == "--trace") {
      options.trace_path = value;
    } else if (arg == "--audio-log") {
      options.audio_log_path = value;
    } else if (arg == "--wav") {
      options.wav_path = value;
    } else if (arg == "--records") {
      options.records_path = value;
    } else if (arg == "--volume") {
      if (!parse_number(value, number) || number > MAX_VOLUME_PERCENT) return "--volume takes 0..100";
      options.volume_percent = static_cast<int>(number);
    }
  }
  return {};
}

bool read_file(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  contents = buffer.str();
  return !file.bad();
}

}  // namespace

int run_headless(int argc, char** argv, int first_argument, const std::string& executable) {
  HeadlessOptions options;
  if (const std::string problem = parse_options(argc, argv, first_argument, options); !problem.empty()) {
    return usage_error(problem);
  }
  std::vector<ScriptEvent> script;
  if (!options.script_path.empty()) {
    std::string text;
    if (!read_file(options.script_path, text)) return usage_error("cannot read script " + options.script_path);
    ScriptError error;
    script = parse_script(text, error);
    if (error.line != 0) {
      std::cerr << "rebote: " << options.script_path << ":" << error.line << ": " << error.message << "\n";
      return EXIT_BAD_USAGE;
    }
  }
  std::string error;
  catch_stop_signals();
  HeadlessHost host(options, std::move(script), std::cout, error);
  if (!host.ok()) return usage_error(error);
  Machine machine(host, DATA_LIST(), Files(default_data_folders(executable)));
  Program program(machine, host.trace());
  std::optional<RecordFile> record_file;
  if (!options.records_path.empty()) {
    record_file.emplace(options.records_path, std::cerr);
    record_file->load(program.records);
    program.record_file = &*record_file;
  }
  int status = run_main_flow(machine, program, std::cerr);
  if (!host.finish(machine, error)) {
    std::cerr << "rebote: " << error << "\n";
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace rebote
