// The key scripts: the files the reader takes or refuses, through the executable, and the text's own rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "headless_run.h"
#include "media/safe_text.h"
#include "media/script.h"

namespace rebote {
namespace {

using testing::HeadlessRun;
using testing::read_text_file;
using testing::run_headless;
using testing::ScratchFolder;
using testing::spawn_rebote;
using testing::wait_for;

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
  const pid_t game = spawn_rebote(folder, {"--ticks", "5", "--script", "zeros"});
  EXPECT_EQ(wait_for(game), 2);
  EXPECT_NE(read_text_file(folder.file("err.txt")).find("has a line longer than 64 KiB"), std::string::npos);
  wait_for(writer);

  // A script that comes through a FIFO plays like any other.
  ASSERT_EQ(::mkfifo(folder.file("keys").c_str(), 0600), 0);
  const pid_t player = spawn_rebote(folder, {"--ticks", "300", "--trace", "t.json", "--script", "keys"});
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

}  // namespace
}  // namespace rebote

namespace rebote {
namespace {

using testing::ScratchFolder;

bool write_all_bytes(int descriptor, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(descriptor, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` bytes of comment lines of `line_bytes` each (the line end counted) to `descriptor`, the last
// line shorter when need be; a write that fails ends the writing.
void write_comment_lines(int descriptor, size_t bytes, size_t line_bytes) {
  std::string line(line_bytes - 1, '#');
  line += '\n';
  while (bytes > 0) {
    const size_t piece = std::min(bytes, line.size());
    std::string chunk = piece == line.size() ? line : std::string(piece - 1, '#') + "\n";
    if (!write_all_bytes(descriptor, chunk)) return;
    bytes -= piece;
  }
}

// The limits hold at their value and refuse one byte past it: a script of exactly 64 MiB and a line of exactly
// 64 KiB are read; one byte more is refused, also through a FIFO fed in short lines, which is not read on.
TEST(ScriptFiles, LimitsTakeTheirValueAndRefuseOneBytePast) {
  ScratchFolder folder;
  const auto file_of = [&](const std::string& name, size_t bytes, size_t line_bytes) {
    const int descriptor = ::open(folder.file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    write_comment_lines(descriptor, bytes, line_bytes);
    ::close(descriptor);
  };
  file_of("whole.txt", MAX_SCRIPT_BYTES, 1000);
  file_of("over.txt", MAX_SCRIPT_BYTES + 1, 1000);
  file_of("line.txt", MAX_SCRIPT_LINE_BYTES + 1, MAX_SCRIPT_LINE_BYTES + 1);  // the line end is no part of it
  file_of("long_line.txt", MAX_SCRIPT_LINE_BYTES + 2, MAX_SCRIPT_LINE_BYTES + 2);
  struct Case {
    const char* script;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"whole.txt", 0, ""},
      {"over.txt", 2, "larger than 64 MiB"},
      {"line.txt", 0, ""},
      {"long_line.txt", 2, "has a line longer than 64 KiB (line 1)"},
  };
  for (const Case& c : cases) {
    const HeadlessRun run = run_headless(folder, std::string("--ticks 5 --script ") + c.script);
    EXPECT_EQ(run.status, c.status) << c.script << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  ASSERT_EQ(::mkfifo(folder.file("stream").c_str(), 0600), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int descriptor = ::open(folder.file("stream").c_str(), O_WRONLY);
    write_comment_lines(descriptor, 2 * MAX_SCRIPT_BYTES, 80);  // stops when the reader goes
    ::_exit(0);
  }
  const pid_t game = spawn_rebote(folder, {"--ticks", "5", "--script", "stream"});
  EXPECT_EQ(wait_for(game), 2);
  EXPECT_NE(read_text_file(folder.file("err.txt")).find("larger than 64 MiB"), std::string::npos);
  wait_for(writer);
}

}  // namespace
}  // namespace rebote
