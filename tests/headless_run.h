// Running the game's executable headless from a test: script in; status, screen text and files out.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rebote::testing {

struct HeadlessRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// A scratch folder of its own for each test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/rebote_test_XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs `rebote --headless ARGS` in `folder` (the data files are found beside
// the executable). `script`, when not empty, is written to script.txt and passed.
inline HeadlessRun run_headless(const ScratchFolder& folder, const std::string& args,
                                const std::string& script = {}) {
  std::string command = "cd '" + folder.path().string() + "' && '" REBOTE_EXE "' --headless " + args;
  if (!script.empty()) {
    std::ofstream(folder.file("script.txt")) << script;
    command += " --script script.txt";
  }
  command += " > stdout.txt 2> stderr.txt";
  HeadlessRun run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_text_file(folder.file("stdout.txt"));
  run.err = read_text_file(folder.file("stderr.txt"));
  return run;
}

// The text rows printed for one --text capture (without its header line).
inline std::vector<std::string> text_rows(const std::string& out, size_t capture = 0) {
  std::vector<std::string> rows;
  std::istringstream lines(out);
  std::string line;
  size_t seen = 0;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("tick ", 0) == 0) {
      inside = seen++ == capture;
      continue;
    }
    if (inside) rows.push_back(line);
  }
  return rows;
}

}  // namespace rebote::testing
