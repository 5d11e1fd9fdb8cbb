// The headless command line: options, the script file, and the run from start to end.
#include <charconv>
#include <iostream>
#include <optional>

#include "host/headless/headless_host.h"
#include "io/record_file.h"
#include "platform/machine.h"
#include "session/common_options.h"
#include "session/stop_signal.h"
#include "shell/data_list.h"
#include "shell/program.h"
#include "shell/run.h"

namespace rebote {

namespace {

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

// The options only the headless host has: when to stop, what to capture and where the sound goes.
class HeadlessOwnOptions : public HostOptions {
 public:
  explicit HeadlessOwnOptions(HeadlessOptions& options) : options_(options) {}

  bool take_switch(std::string_view) override { return false; }

  bool takes_value(std::string_view arg) const override {
    return arg == "--ticks" || arg == "--text" || arg == "--screenshot" || arg == "--audio-log" || arg == "--wav";
  }

  std::string take_value(std::string_view arg, std::string_view value) override {
    uint64_t number = 0;
    if (arg == "--ticks") {
      if (!parse_number(value, number)) return "--ticks takes a tick number, not '" + std::string(value) + "'";
      options_.stop_tick = number;
    } else if (arg == "--text") {
      if (!parse_number(value, number)) return "--text takes a tick number, not '" + std::string(value) + "'";
      options_.text_ticks.push_back(number);
    } else if (arg == "--screenshot") {
      const size_t colon = value.find(':');
      if (colon == std::string_view::npos || !parse_number(value.substr(0, colon), number) ||
          colon + 1 == value.size()) {
        return "--screenshot takes TICK:FILE, not '" + std::string(value) + "'";
      }
      options_.screenshots.emplace_back(number, std::string(value.substr(colon + 1)));
    } else if (arg == "--audio-log") {
      options_.audio_log_path = value;
    } else if (arg == "--wav") {
      options_.wav_path = value;
    }
    return {};
  }

 private:
  HeadlessOptions& options_;
};

// Fills `options` from the arguments; returns an error message, empty when all is well.
std::string parse_options(int argc, char** argv, int first, HeadlessOptions& options) {
  HeadlessOwnOptions own(options);
  return parse_host_options(argc, argv, first, options.common, own);
}

// Reads the key script named on the command line; when it cannot be played, reports why and returns the
// exit status.
std::optional<int> load_script(const std::string& path, std::vector<ScriptEvent>& script) {
  std::string error;
  const ScriptRead read = read_script_file(path, script, error);
  if (read == ScriptRead::Ok) return std::nullopt;
  if (read == ScriptRead::Unreadable) return usage_error(error);
  std::cerr << "rebote: " << error << "\n";  // a bad line is told without the usage
  return EXIT_BAD_USAGE;
}

}  // namespace

int run_headless(int argc, char** argv, int first_argument, const std::string& executable) {
  HeadlessOptions options;
  if (const std::string problem = parse_options(argc, argv, first_argument, options); !problem.empty()) {
    return usage_error(problem);
  }
  std::vector<ScriptEvent> script;
  if (!options.common.script_path.empty()) {
    if (const std::optional<int> failed = load_script(options.common.script_path, script)) return *failed;
  }
  std::string error;
  catch_stop_signals();
  HeadlessHost host(options, std::move(script), std::cout, error);
  if (!host.ok()) return usage_error(error);
  Machine machine(host, DATA_LIST(), Files(default_data_folders(executable)));
  Program program(machine, host.trace());
  std::optional<RecordFile> record_file;
  keep_records(options.common.records_path, program, record_file);
  int status = run_main_flow(machine, program, std::cerr);
  if (!host.finish(machine, error)) {
    std::cerr << "rebote: " << error << "\n";
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace rebote
