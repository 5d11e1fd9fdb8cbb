// Running the game's executable headless from a test: script in; status, screen text and files out.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// The one way tests start the game's executable. Every start runs in the
// test's own folder, with the home and XDG folders inside it and no display,
// so a run never reaches the user's files or screen.

// The variables of the user's session a run must not see: its folders and its display.
inline constexpr const char* FOREIGN_VARIABLES[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                     "XDG_PICTURES_DIR", "DISPLAY", "WAYLAND_DISPLAY"};

// The executable, quoted for a shell, followed by `args`.
inline std::string rebote_command(const std::string& args) { return "'" REBOTE_EXE "' " + args; }

// The executable and its data files copied into `folder`/game, readable by every user, for a run as another user:
// the checkout (and the build in it) may lie in a folder only its owner can enter. The copy's path; throws when
// a file cannot be copied.
inline std::filesystem::path game_for_another_user(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path game = folder / "game";
  fs::create_directories(game);
  const fs::path executable = game / fs::path(REBOTE_EXE).filename();
  fs::copy_file(REBOTE_EXE, executable, fs::copy_options::overwrite_existing);
  for (const char* name : {"PINCHA.BIN", "TECLAINT.BIN"}) {
    fs::copy_file(fs::path(REBOTE_BUILD_DIR) / name, game / name, fs::copy_options::overwrite_existing);
    fs::permissions(game / name,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(game, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return executable;
}

// The same as rebote_command for a copy of the executable elsewhere.
inline std::string rebote_command_of(const std::filesystem::path& executable, const std::string& args) {
  return "'" + executable.string() + "' " + args;
}

// Runs the shell command line `command` (which names the executable through
// rebote_command) in `folder`, its home at folder/home; its status as the
// shell gives it, -1 when it did not end normally.
inline int run_in(const std::filesystem::path& folder, const std::string& command) {
  std::string line = "cd '" + folder.string() + "' && unset";
  for (const char* name : FOREIGN_VARIABLES) line += std::string(" ") + name;
  line += " && export HOME='" + (folder / "home").string() + "' && " + command;
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
inline int run_in(const ScratchFolder& folder, const std::string& command) { return run_in(folder.path(), command); }

// The same run by bash (for its PIPESTATUS, traps and ulimit).
inline int run_in_bash(const ScratchFolder& folder, const std::string& command) {
  std::string quoted;
  for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return run_in(folder, "exec bash -c '" + quoted + "'");
}

// Runs `rebote ARGS` in `folder`, its standard output into `stdout_to` there (read back when it is a file).
inline HeadlessRun run_captured(const ScratchFolder& folder, const std::string& args,
                                const std::string& stdout_to = "stdout.txt") {
  HeadlessRun run;
  run.status = run_in(folder, rebote_command(args) + " > " + stdout_to + " 2> stderr.txt");
  if (std::filesystem::is_regular_file(folder.file(stdout_to))) run.out = read_text_file(folder.file(stdout_to));
  run.err = read_text_file(folder.file("stderr.txt"));
  return run;
}

// The same with the home folder made first, for runs that may keep settings there.
inline HeadlessRun run_rebote(const ScratchFolder& folder, const std::string& args,
                              const std::string& stdout_to = "stdout.txt") {
  std::filesystem::create_directories(folder.file("home"));
  return run_captured(folder, args, stdout_to);
}

// Starts `rebote --headless ARGS` as a child in `folder`, the same environment
// as run_in, its standard output on `out` (or out.txt when negative) and its
// messages in err.txt; for a test that signals it or reads its pipe.
inline pid_t spawn_rebote(const ScratchFolder& folder, const std::vector<std::string>& args, int out = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
  for (const char* name : FOREIGN_VARIABLES) ::unsetenv(name);
  ::setenv("HOME", folder.file("home").c_str(), 1);
  if (out < 0) out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(127);
  std::vector<std::string> words = {REBOTE_EXE, "--headless"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(REBOTE_EXE, argv.data());
  ::_exit(127);
}

// How long a child may take before the test gives up on it: far beyond what any case needs.
inline constexpr std::chrono::seconds HANG_GUARD{30};
inline constexpr int SHELL_SIGNAL_BASE = 128;  // a shell's status for a child a signal ended
inline constexpr size_t WAV_HEADER_BYTES = 44;

// The child's status as a shell gives it (128 plus the signal that killed it); -1 if it had to be killed.
inline int wait_for(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + HANG_GUARD;
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : SHELL_SIGNAL_BASE + WTERMSIG(raw);
}

inline uint32_t little_endian_32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// A WAV file whose header gives the sizes the file really has.
inline ::testing::AssertionResult finished_wav(const std::filesystem::path& path) {
  const std::string wav = read_text_file(path);
  if (wav.size() < WAV_HEADER_BYTES) return ::testing::AssertionFailure() << path << " has no header";
  const uint32_t data_bytes = little_endian_32(wav, 40);
  const uint32_t riff_bytes = little_endian_32(wav, 4);
  if (data_bytes != wav.size() - WAV_HEADER_BYTES || riff_bytes != wav.size() - 8) {
    return ::testing::AssertionFailure() << path << ": header says " << data_bytes << " data bytes, file has "
                                         << wav.size() - WAV_HEADER_BYTES;
  }
  return ::testing::AssertionSuccess();
}

// Runs `rebote --headless ARGS` in `folder` (the data files are found beside
// the executable). `script`, when not empty, is written to script.txt and passed.
inline HeadlessRun run_headless(const ScratchFolder& folder, const std::string& args, const std::string& script = {}) {
  std::string all = "--headless " + args;
  if (!script.empty()) {
    std::ofstream(folder.file("script.txt")) << script;
    all += " --script script.txt";
  }
  return run_captured(folder, all);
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
