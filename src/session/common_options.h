// The command-line options both hosts take alike (the sound, the key script, the trace, the high scores), the
// loop that reads them beside a host's own, and the script and high-score files they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/record_file.h"
#include "io/script.h"
#include "io/speaker_render.h"
#include "shell/program.h"

namespace rebote {

inline constexpr int EXIT_BAD_USAGE = 2;

struct CommonOptions {
  int volume_percent = DEFAULT_VOLUME_PERCENT;
  bool muted = false;
  bool speaker_filter = false;
  std::string script_path;
  std::string trace_path;
  std::string records_path;
};

// The options only one host has.
class HostOptions {
 public:
  virtual ~HostOptions() = default;
  // Takes a switch of the host's; false when `arg` is none.
  virtual bool take_switch(std::string_view arg) = 0;
  virtual bool takes_value(std::string_view arg) const = 0;
  // Takes an option with its value; returns an error message, empty when all is well.
  virtual std::string take_value(std::string_view arg, std::string_view value) = 0;
};

// Fills `common` and `own` from argv[first] on; returns an error message, empty when all is well.
std::string parse_host_options(int argc, char** argv, int first, CommonOptions& common, HostOptions& own);

// A whole number from `low` to `high` with nothing around it, into `value`; false (and `value` untouched) otherwise.
bool parse_int(std::string_view text, int low, int high, int& value);

enum class ScriptRead { Ok, Unreadable, BadLine };

// Reads and parses the key script at `path`; unless Ok, `error` says why
// ("cannot read script PATH" or "PATH:LINE: what is wrong").
ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error);

// With a high-score file named (`path` not empty), the program's table comes from it and goes back to it,
// through `record_file`, which must last as long as the run.
void keep_records(const std::string& path, Program& program, std::optional<RecordFile>& record_file);

}  // namespace rebote
