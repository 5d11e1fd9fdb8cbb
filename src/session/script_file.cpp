// Reading the key script a run is given.
#include "session/script_file.h"

#include "session/stop_signal.h"

namespace rebote {

ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, ReplayHeader& header,
                            std::string& error) {
  std::string text;
  // A FIFO waits in its open for a writer, and in its reads for more: a stop signal then ends the run (nothing
  // has been opened to write yet).
  const auto stop_if_signalled = [] {
    if (stop_signal() != 0) die_of_stop_signal();
  };
  if (!read_script_text(path, text, error, stop_if_signalled)) return ScriptRead::Unreadable;
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line != 0) {
    error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
    return ScriptRead::BadLine;
  }
  if (!read_replay_header(text, header, error)) {
    error = path + ": " + error;
    return ScriptRead::BadLine;
  }
  if (header.present && header.format != REPLAY_FORMAT) {
    error = path + ": a replay of format " + std::to_string(header.format) + "; this program reads format " +
            std::to_string(REPLAY_FORMAT);
    return ScriptRead::BadLine;
  }
  return ScriptRead::Ok;
}

}  // namespace rebote
