// Reading the key script a run is given.
#include "session/script_file.h"

namespace rebote {

ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error) {
  std::string text;
  if (!read_script_text(path, text, error)) return ScriptRead::Unreadable;
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line == 0) return ScriptRead::Ok;
  error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
  return ScriptRead::BadLine;
}

}  // namespace rebote
