// Reading the key script a run is given.
#include "session/script_file.h"

#include <fstream>
#include <sstream>

namespace rebote {

namespace {

bool read_file(const std::string& path, std::string& contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  contents = buffer.str();
  return !file.bad();
}

}  // namespace

ScriptRead read_script_file(const std::string& path, std::vector<ScriptEvent>& script, std::string& error) {
  std::string text;
  if (!read_file(path, text)) {
    error = "cannot read script " + path;
    return ScriptRead::Unreadable;
  }
  ScriptError problem;
  script = parse_script(text, problem);
  if (problem.line == 0) return ScriptRead::Ok;
  error = path + ":" + std::to_string(problem.line) + ": " + problem.message;
  return ScriptRead::BadLine;
}

}  // namespace rebote
