// Reading the key script a run is given.
#include "session/script_file.h"

#include "session/stop_signal.h"

namespace rebote {

ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error) {
  std::string text;
  // A FIFO waits in its open for a writer, and in its reads for more: a stop signal then ends the run (nothing
  // has been opened to write yet).
  const auto stop_if_signalled = [] {
    if (stop_signal() != 0) die_of_stop_signal();
  };
  if (!read_script_text(path, text, error, stop_if_signalled)) return ScriptRead::Unreadable;
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line == 0) return ScriptRead::Ok;
  error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
  return ScriptRead::BadLine;
}

}  // namespace rebote
