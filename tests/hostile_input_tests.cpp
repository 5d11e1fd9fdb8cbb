// Hostile input and unlucky machines: huge and odd scripts, stop signals, readers that go away and
// outputs that fill up, each through the headless executable; and the script reader's own rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "host/headless/headless_host.h"
#include "media/safe_text.h"
#include "media/script.h"
#include "media/wav_writer.h"
#include "test_machine.h"

namespace rebote {
namespace {

using testing::HeadlessRun;
using testing::read_text_file;
using testing::run_headless;
using testing::ScratchFolder;

using namespace std::chrono_literals;

// How long a child may take before the test gives up on it: far beyond what any case needs.
constexpr auto HANG_GUARD = 30s;
constexpr size_t WAV_HEADER_BYTES = 44;
constexpr int WAV_SAMPLE_RATE_HZ = 48000;
constexpr int EXIT_SIGNAL_BASE = 128;

uint32_t little_endian_32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

// A WAV file whose header gives the sizes the file really has.
::testing::AssertionResult finished_wav(const std::filesystem::path& path) {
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

// The game's executable as a child in `folder`, its standard output on `out` (or out.txt when negative) and its
// messages in err.txt.
pid_t spawn_game(const ScratchFolder& folder, const std::vector<std::string>& args, int out = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.path().c_str()) != 0) ::_exit(127);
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

// The child's status as a shell gives it (128 plus the signal that killed it); -1 if it had to be killed.
int wait_for(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + HANG_GUARD;
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : EXIT_SIGNAL_BASE + WTERMSIG(raw);
}

// A shell command line run in `folder` by bash; its status, as the shell gives it.
int run_in_bash(const ScratchFolder& folder, const std::string& command) {
  const std::string line = "cd '" + folder.path().string() + "' && exec bash -c '" + command + "'";
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A writer that keeps filling a FIFO with zero bytes until its reader goes.
pid_t feed_zeros(const std::filesystem::path& fifo) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int descriptor = ::open(fifo.c_str(), O_WRONLY);
  static const char zeros[1 << 16] = {};
  while (descriptor >= 0 && ::write(descriptor, zeros, sizeof zeros) > 0) {
  }
  ::_exit(0);
}

TEST(ScriptFiles, TooLargeOrNoFileIsRefusedBeforeItIsRead) {
  ScratchFolder folder;
  // Larger than the limit on disk, yet taking no room: a sparse file.
  { std::ofstream create(folder.file("huge.txt")); }
  ASSERT_EQ(::truncate(folder.file("huge.txt").c_str(), static_cast<off_t>(MAX_SCRIPT_BYTES + 1)), 0);
  std::ofstream(folder.file("long_line.txt")) << "10 type " << std::string(MAX_SCRIPT_LINE_BYTES, 'a') << "\n";
  std::filesystem::create_directory(folder.file("folder"));
  const bool have_device = ::mknod(folder.file("null_device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
  struct Case {
    const char* script;
    const char* message;
  };
  std::vector<Case> cases = {
      {"huge.txt", "script 'huge.txt' is larger than 64 MiB"},
      {"long_line.txt", "script 'long_line.txt' has a line longer than 64 KiB (line 1)"},
      {"folder", "script 'folder' is a folder, not a file"},
      {"missing.txt", "cannot read script 'missing.txt': No such file or directory"},
  };
  if (have_device) cases.push_back({"null_device", "script 'null_device' is a device or socket, not a file"});
  for (const Case& c : cases) {
    const HeadlessRun run = run_headless(folder, std::string("--ticks 5 --script ") + c.script);
    EXPECT_EQ(run.status, 2) << c.script;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(ScriptFiles, FifoIsReadWithinTheLimits) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo(folder.file("zeros").c_str(), 0600), 0);
  // An endless stream is refused once its first line passes the limit, not read to the end.
  const pid_t writer = feed_zeros(folder.file("zeros"));
  const pid_t game = spawn_game(folder, {"--ticks", "5", "--script", "zeros"});
  EXPECT_EQ(wait_for(game), 2);
  EXPECT_NE(read_text_file(folder.file("err.txt")).find("has a line longer than 64 KiB"), std::string::npos);
  wait_for(writer);

  // A script that comes through a FIFO plays like any other.
  ASSERT_EQ(::mkfifo(folder.file("keys").c_str(), 0600), 0);
  const pid_t player = spawn_game(folder, {"--ticks", "300", "--trace", "t.json", "--script", "keys"});
  std::ofstream(folder.file("keys")) << "130 tap 3\n";
  EXPECT_EQ(wait_for(player), 0);
  EXPECT_NE(read_text_file(folder.file("t.json")).find("INSTRUCCIONES"), std::string::npos);
}

TEST(ScriptText, CrLfLineEndsAndTrailingCommentsAreAccepted) {
  ScriptError plain_error;
  const std::vector<ScriptEvent> plain = parse_script("130 tap 3\n150 type a#b\n", plain_error);
  ASSERT_EQ(plain_error.line, 0) << plain_error.message;
  for (const char* text : {"130 tap 3\r\n150 type a#b\r\n", "130 tap 3 # the instructions\n150 type a#b\n",
                           "# keys\r\n130 tap 3\t# tab, then a note\r\n\r\n150 type a#b"}) {
    ScriptError error;
    const std::vector<ScriptEvent> events = parse_script(text, error);
    ASSERT_EQ(error.line, 0) << text << ": " << error.message;
    ASSERT_EQ(events.size(), plain.size()) << text;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].tick, plain[i].tick);
      EXPECT_EQ(events[i].key.character, plain[i].key.character);
      EXPECT_EQ(events[i].key.usage, plain[i].key.usage);
    }
  }
  // A `type` line types its text to the end of the line, "#" and all: three keys, six events.
  EXPECT_EQ(plain.size(), 2u + 6u);
}

TEST(ScriptText, MessagesQuoteTheInputSafelyAndShortly) {
  struct Case {
    std::string line;
    std::string message;
  };
  const std::string ellipsis = "\xE2\x80\xA6";
  const Case cases[] = {
      {"10 tap \x1b[2J", "unknown key '\\x1B[2J'"},
      {"10 tap esc \x07 bell", "unexpected '\\x07 bell' after the key"},
      {"1\xC3\xB1 tap esc", "bad tick '1\\xC3\\xB1'"},
      {"10 hop\\ esc", "unknown verb 'hop\\\\' (down, up, tap, type)"},
      {"10 tap " + std::string(10 << 20, 'k'),
       "unknown key '" + std::string(QUOTED_TEXT_MAX_CHARS, 'k') + ellipsis + "'"},
  };
  for (const Case& c : cases) {
    ScriptError error;
    EXPECT_TRUE(parse_script(c.line + "\n", error).empty());
    EXPECT_EQ(error.line, 1);
    EXPECT_EQ(error.message, c.message);
  }
  // An escape is cut whole, never in the middle.
  EXPECT_EQ(safe_quote(std::string(QUOTED_TEXT_MAX_CHARS - 2, 'a') + "\x01"),
            "'" + std::string(78, 'a') + ellipsis + "'");
}

TEST(HeadlessEnd, RunWithoutTicksEndsByItselfLongAfterItsScript) {
  ScratchFolder folder;
  // The records screen waits for a key that never comes; the last thing planned is the text at tick 1000.
  const HeadlessRun run = run_headless(folder, "--text 1000", "130 tap 4\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the run ends at tick " + std::to_string(1000 + IDLE_END_TICKS) + ": its script was done"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("tick 1000 mode"), std::string::npos);
  const HeadlessRun without_script = run_headless(folder, "--text 10", "");
  EXPECT_EQ(without_script.status, 0) << without_script.err;
  EXPECT_NE(without_script.err.find(": it has no script and no key came"), std::string::npos) << without_script.err;
}

TEST(HeadlessSignals, HangUpAndBrokenPipeEndTheRunWithItsOutputsFinished) {
  for (const int signal_number : {SIGHUP, SIGPIPE}) {
    ScratchFolder folder;
    const pid_t game = spawn_game(folder, {"--wav", "w.wav", "--trace", "t.json"});
    std::this_thread::sleep_for(500ms);
    ::kill(game, signal_number);
    EXPECT_EQ(wait_for(game), EXIT_SIGNAL_BASE + signal_number) << strsignal(signal_number);
    EXPECT_TRUE(finished_wav(folder.file("w.wav")));
    EXPECT_NE(read_text_file(folder.file("t.json")).find("MAIN_MENU"), std::string::npos);
  }
}

TEST(HeadlessSignals, LongSilenceInTheWavIsWrittenAsItComes) {
  ScratchFolder folder;
  // The records screen is silent; hours of virtual time pass each real second.
  std::ofstream(folder.file("keys.txt")) << "130 tap 4\n";
  const pid_t game = spawn_game(folder, {"--ticks", "100000000", "--wav", "w.wav", "--script", "keys.txt"});
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  ::kill(game, SIGTERM);
  EXPECT_EQ(wait_for(game), EXIT_SIGNAL_BASE + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, HANG_GUARD);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
}

TEST(HeadlessSignals, StopDuringABlockingOpenIsNoFileError) {
  struct Case {
    const char* fifo;  // waits in its open for a writer or a reader
    std::vector<std::string> args;
    bool wav_written;
    bool writer_held;  // the test holds the FIFO open: the open goes through and the read waits instead
  };
  // PINCHA.BIN is looked for in the current folder first.
  const Case cases[] = {
      {"PINCHA.BIN", {"--wav", "w.wav"}, true, false},
      {"t.json", {"--trace", "t.json", "--wav", "w.wav"}, false, false},
      {"keys", {"--script", "keys", "--ticks", "100", "--wav", "w.wav"}, false, false},
      {"keys", {"--script", "keys", "--ticks", "100", "--wav", "w.wav"}, false, true},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    std::filesystem::copy_file(std::string(REBOTE_BUILD_DIR) + "/TECLAINT.BIN", folder.file("TECLAINT.BIN"));
    ASSERT_EQ(::mkfifo(folder.file(c.fifo).c_str(), 0600), 0);
    const int held = c.writer_held ? ::open(folder.file(c.fifo).c_str(), O_RDWR) : -1;
    const pid_t game = spawn_game(folder, c.args);
    std::this_thread::sleep_for(500ms);
    ::kill(game, SIGTERM);
    EXPECT_EQ(wait_for(game), EXIT_SIGNAL_BASE + SIGTERM) << c.fifo;
    const std::string err = read_text_file(folder.file("err.txt"));
    EXPECT_EQ(err, "") << c.fifo;
    if (c.wav_written) {
      EXPECT_TRUE(finished_wav(folder.file("w.wav")));
    }
    if (held >= 0) ::close(held);
  }
}

TEST(HeadlessOutputs, ReaderOfTheTextGoneEndsTheRunAsBrokenPipe) {
  ScratchFolder folder;
  // A pipe nobody reads from: the first text written meets EPIPE.
  int ends[2] = {};
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const pid_t game = spawn_game(folder, {"--text", "10", "--ticks", "300", "--wav", "w.wav"}, ends[1]);
  ::close(ends[1]);
  EXPECT_EQ(wait_for(game), EXIT_SIGNAL_BASE + SIGPIPE);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
  EXPECT_EQ(read_text_file(folder.file("err.txt")), "");

  // `| head -1` takes its line and goes before the run has anything more to write.
  EXPECT_EQ(run_in_bash(folder, "\"" REBOTE_EXE "\" --headless --text 10 --wav w.wav | head -1 >/dev/null; "
                                "exit ${PIPESTATUS[0]}"),
            EXIT_SIGNAL_BASE + SIGPIPE);
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
}

TEST(HeadlessOutputs, FailedWritesEndWithStatus1AndTheReason) {
  ScratchFolder folder;
  std::string texts;
  for (int tick = 150; tick <= 190; tick += 10) texts += " --text " + std::to_string(tick);
  struct Case {
    std::string command;  // run by bash in the folder; XFSZ ignored, so a write past `ulimit -f` fails with EFBIG
    std::string message;
  };
  const std::string game = "trap \"\" XFSZ; \"" REBOTE_EXE "\" --headless --ticks 200";
  const Case cases[] = {
      {game + texts + " >&-", "cannot write standard output: Bad file descriptor"},
      {game + texts + " 1<out.txt", "cannot write standard output: Bad file descriptor"},
      {"ulimit -f 1; " + game + texts + " >out.txt", "cannot write standard output: File too large"},
      {"ulimit -f 4; " + game + " --trace t.json --ticks 4000 --script keys.txt",
       "cannot write t.json: File too large"},
      {"ulimit -f 4; " + game + " --audio-log a.txt --ticks 4000", "cannot write a.txt: File too large"},
  };
  std::ofstream(folder.file("keys.txt")) << "130 tap 1\n";  // a game: a trace line for every frame
  std::ofstream(folder.file("out.txt")) << "";
  for (const Case& c : cases) {
    EXPECT_EQ(run_in_bash(folder, c.command + " 2>err.txt"), 1) << c.command;
    EXPECT_NE(read_text_file(folder.file("err.txt")).find("rebote: " + c.message), std::string::npos)
        << c.command << ": " << read_text_file(folder.file("err.txt"));
  }
}

TEST(WavFile, RoomEndsWhereTheSizeFieldsDo) {
  ScratchFolder folder;
  WavWriter wav;
  ASSERT_TRUE(wav.open(folder.file("w.wav").string(), WAV_SAMPLE_RATE_HZ));
  const uint64_t most_samples = (uint64_t{0xFFFFFFFF} - (WAV_HEADER_BYTES - 8)) / 2;
  EXPECT_EQ(wav.samples_room(), most_samples);
  const std::vector<int16_t> samples(1000, 7);
  ASSERT_TRUE(wav.append(samples));
  EXPECT_EQ(wav.samples_room(), most_samples - samples.size());
  ASSERT_TRUE(wav.finish());
  EXPECT_TRUE(finished_wav(folder.file("w.wav")));
}

TEST(LineEditor, LockKeyTypedAloneTakesNoPlaceInTheTypeAhead) {
  testing::MachineFixture f;
  constexpr uint8_t SCAN_CAPS_LOCK = 0x3A;
  constexpr uint8_t SCAN_A = 0x1E;
  constexpr uint8_t SCAN_ENTER = 0x1C;
  // In one tick: Caps Lock, then more letters than the buffer holds; the next tick Enter.
  std::vector<KeyEvent>& first = f.host.keys[1];
  first.push_back(testing::scan_key(SCAN_CAPS_LOCK, true));
  first.push_back(testing::scan_key(SCAN_CAPS_LOCK, false));
  for (int i = 0; i < TYPE_AHEAD_CAPACITY + 2; ++i) {
    first.push_back(testing::scan_key(SCAN_A, true, static_cast<uint8_t>('A' + i)));
    first.push_back(testing::scan_key(SCAN_A, false));
  }
  f.host.keys[2] = {testing::scan_key(SCAN_ENTER, true, 13), testing::scan_key(SCAN_ENTER, false)};
  EXPECT_EQ(f.machine.INPUT_LINE(""), "ABCDEFGHIJKLMNO");
}

}  // namespace
}  // namespace rebote
