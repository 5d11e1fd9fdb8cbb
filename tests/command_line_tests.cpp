// The command line end to end through the executable (getopt forms, outputs that would clobber, failed
// writes, the settings file) and the start-up sequence with kept control keys.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "headless_run.h"
#include "host/headless/headless_host.h"
#include "session/session.h"
#include "shell/program.h"

namespace rebote {
namespace {

using testing::read_text_file;
using testing::ScratchFolder;

using ProgramRun = testing::HeadlessRun;
using testing::run_rebote;

// Runs the executable in scratch folders and checks its exit status, its messages and the files it
// leaves: status 0 is success, 1 a write that failed, 2 a mistake in the command line. The last
// part calls run_session directly instead, with WatchingSession as the host, because the control
// keys in force at the end of a run can only be read from inside the process. There the keys file
// in the scratch folder carries the state from one run to the next.
TEST(CommandLineRun, GetoptFormsRunAndMistakesAreStatus2) {
  ScratchFolder folder;
  // Mixes values after "=" with values as separate words, and ends with a bare "--" that has
  // nothing behind it.
  const ProgramRun forms = run_rebote(folder, "--mute --volume=30 --headless --text 5 --ticks=5 --");
  EXPECT_EQ(forms.status, 0) << forms.err;
  // rfind with position 0 can match only at the start, so a result of 0 means the output begins
  // with this text.
  EXPECT_EQ(forms.out.rfind("tick 5 ", 0), 0u) << forms.out;
  const ProgramRun help = run_rebote(folder, "--headless -h");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--screenshot TICK:FILE"), std::string::npos);
  const ProgramRun unknown = run_rebote(folder, "--headless --ticks 5 --bogus");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "rebote: unknown option '--bogus'\nTry 'rebote --help' for the options.\n");
  // A headless run leaves the home folder as it was.
  EXPECT_TRUE(std::filesystem::is_empty(folder.file("home")));
}

TEST(CommandLineRun, OutputsThatWouldClobberAreRefusedBeforeAnythingIsWritten) {
  ScratchFolder folder;
  const std::string script = "10 tap esc\n";
  std::ofstream(folder.file("s.txt")) << script;
  // Several cases name this file as their first, acceptable output and fail on a later option. If
  // outputs were opened before all options are checked, "mine" would be gone.
  std::ofstream(folder.file("kept.json")) << "mine\n";
  // A hard link is the same file under a name that has nothing in common with the first, so
  // comparing paths as text would miss it.
  std::filesystem::create_hard_link(folder.file("s.txt"), folder.file("link.txt"));
  std::filesystem::create_directories(folder.file("data"));
  // A copy, so that a run that does write over the data file spoils only the scratch folder and
  // not the build.
  std::filesystem::copy_file(REBOTE_BUILD_DIR "/PINCHA.BIN", folder.file("data/PINCHA.BIN"));
  struct Case {
    std::string args;
    std::string message;
  };
  // new.out does not exist yet, so two outputs with that name must be matched by path, not by
  // looking at the file. An escape byte in a name appears in the message as the four characters
  // \x1B.
  const std::vector<Case> cases{
      {"--script s.txt --trace s.txt", "--trace 's.txt' would write over --script 's.txt'"},
      {"--script s.txt --audio-log link.txt", "--audio-log 'link.txt' would write over --script 's.txt'"},
      {"--script s.txt --records ./s.txt", "--records './s.txt' would write over --script 's.txt'"},
      {"--trace new.out --wav new.out", "--trace 'new.out' and --wav 'new.out' name the same file"},
      {"--trace 'new\x1b[2J' --wav 'new\x1b[2J'", "--trace 'new\\x1B[2J' and --wav 'new\\x1B[2J' name the same"},
      {"--trace kept.json --screenshot 5:no/a.png --ticks 10", "cannot write --screenshot 'no/a.png': no folder 'no'"},
      {"--trace kept.json --wav s.txt/w.wav", "cannot write --wav 's.txt/w.wav': 's.txt' is not a folder"},
      {"--screenshot 5:a.png --screenshot 9:a.png --ticks 10", "name the same file"},
      {"--data-dir data --trace data/PINCHA.BIN", "would write over the data file"},
      {"--trace kept.json --ticks 5 --text 6", "--text 6 lies past --ticks 5"},
      {"--trace kept.json --volume ''", "--volume needs a value"},
  };
  for (const Case& c : cases) {
    // The cases share one folder, so a refusal that left something behind would show in the checks
    // after the loop.
    const ProgramRun run = run_rebote(folder, "--headless " + c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
  EXPECT_EQ(read_text_file(folder.file("s.txt")), script);
  EXPECT_EQ(read_text_file(folder.file("kept.json")), "mine\n");
  EXPECT_FALSE(std::filesystem::exists(folder.file("new.out")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("a.png")));
  // Standard output redirected to a file counts as an output too.
  const ProgramRun into_stdout = run_rebote(folder, "--headless --ticks 5 --text 5 --trace out.txt", "out.txt");
  // The last argument of run_rebote names the file that receives standard output, here the same
  // one as the trace.
  EXPECT_EQ(into_stdout.status, 2);
  EXPECT_NE(into_stdout.err.find("--trace 'out.txt' and standard output name the same file"), std::string::npos)
      << into_stdout.err;
}

TEST(CommandLineRun, FailedWritesAreStatus1WithTheFileAndTheReason) {
  ScratchFolder folder;
  // A scratch node of the full device, inside the folder: every write to it fails with ENOSPC.
  if (::geteuid() != 0 || ::mknod(folder.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    // Creating the node can fail even for root, for example in a container, and then the test is
    // skipped too.
    GTEST_SKIP() << "making a device node needs root";
  }
  struct Case {
    std::string args;
    std::string stdout_to;
    std::string message;
  };
  // In the first two cases only the named output is full, so standard output goes to an ordinary
  // file. In the others standard output itself is full, which must be noticed for --help and
  // --version as well.
  const std::vector<Case> cases{
      {"--ticks 150 --trace full", "stdout.txt", "rebote: cannot write full: No space left on device"},
      {"--ticks 150 --audio-log full", "stdout.txt", "rebote: cannot write full: No space left on device"},
      {"--ticks 5 --text 5", "full", "rebote: cannot write standard output: No space left on device"},
      {"--help", "full", "rebote: cannot write standard output: No space left on device"},
      {"--version", "full", "rebote: cannot write standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_rebote(folder, "--headless " + c.args, c.stdout_to);
    // Status 1 tells a failed write from a mistake in the options, which gives 2.
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
}

TEST(CommandLineRun, FileNamesInMessagesCannotReachTheTerminal) {
  ScratchFolder folder;
  std::ofstream(folder.file("r\x1b[2J")) << "my notes\n";
  // Without root only the case that needs the full device is left out; the other two still run.
  const bool have_full = ::geteuid() == 0 && ::mknod(folder.file("f\x1b").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // A records file of another kind is reported but does not stop the run, hence status 0; a
  // missing folder for an output does, with status 2.
  std::vector<Case> cases{
      {"--ticks 5 --records 'r\x1b[2J'", 0, "rebote: 'r\\x1B[2J' is not a high-score file"},
      {"--ticks 5 --trace 'no\x1b/t'", 2, "no folder 'no\\x1B'"},
  };
  if (have_full) cases.push_back({"--ticks 150 --trace 'f\x1b'", 1, "rebote: cannot write 'f\\x1B': No space left"});
  for (const Case& c : cases) {
    const ProgramRun run = run_rebote(folder, "--headless " + c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    // Looks for the raw byte anywhere in the error text, not only in the message expected above.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << c.args;
  }
}

TEST(CommandLineRun, WriteConfigKeepsTheSettingsAndReportsBadLines) {
  ScratchFolder folder;
  const auto config = folder.file("home/.config/rebote/rebote.conf");
  std::filesystem::create_directories(config.parent_path());
  std::ofstream(config) << "volume = 40\nfilter = blurry\n";
  const ProgramRun run = run_rebote(folder, "--write-config --scale=2");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("rebote.conf:2: --filter takes sharp or nearest, not 'blurry'; line skipped"),
            std::string::npos)
      << run.err;
  const std::string text = read_text_file(config);
  // The refused value gives way to "sharp" on the same line, while scale, which the file did not
  // have, is found further down with the value from the command line.
  EXPECT_TRUE(text.starts_with("volume = 40\nfilter = sharp\n")) << "the lines stay where they were: " << text;
  EXPECT_NE(text.find("\nscale = 2\n"), std::string::npos);
}

// The headless host lent to the start-up sequence, keeping the program's control keys as they were at the end.
class WatchingSession : public SessionHost {
 public:
  // Keeps a reference to the options, so they must outlive the session.
  explicit WatchingSession(const SessionOptions& options) : options_(options) {}
  bool open(std::vector<ScriptEvent> script, std::string& error) override {
    // The host can be made only now, when the script is known; host(), watch's program and
    // finish() all rely on this call having come first.
    host_.emplace(options_, std::move(script), text_, error);
    return host_->ok();
  }
  Host& host() override { return *host_; }
  // Keeps a pointer into the running program, which must still exist when finish() reads it.
  void watch(const RunningProgram& running) override { program_ = &running.view; }
  bool finish(const Machine& machine, std::string& error) override {
    // Copies the scan codes out while the program is still there; the test reads them after
    // run_session has returned.
    final_scans = program_->control_scans();
    return host_->finish(machine, error);
  }
  ControlKeyScans final_scans{};

 private:
  const SessionOptions& options_;
  std::ostringstream text_;
  std::optional<HeadlessHost> host_;
  const ProgramView* program_ = nullptr;
};

// One run of the start-up sequence with the keys kept in `keys` and the script `script`.
ControlKeyScans run_with_kept_keys(const ScratchFolder& folder, const std::string& script, bool default_keys,
                                   std::string& errors) {
  std::ofstream(folder.file("script.txt")) << script;
  SessionOptions options;
  // Ends the run well after tick 190, the last key in the scripts below.
  options.stop_tick = 600;
  RunPlan plan;
  plan.script_path = folder.file("script.txt").string();
  plan.data_folders = {REBOTE_BUILD_DIR};
  // Nothing here creates "saved", so the session has to make the folder when it keeps keys, and
  // its absence shows that nothing was written.
  plan.keys_path = folder.file("saved/keys");
  plan.default_keys = default_keys;
  WatchingSession session(options);
  std::ostringstream err;
  EXPECT_EQ(run_session(plan, session, err), 0) << err.str();
  errors = err.str();
  return session.final_scans;
}

TEST(StartUpSequence, RedefinedKeysAreKeptAndTakenAtTheNextStart) {
  ScratchFolder folder;
  std::string errors;
  // Scan codes of cursor left, cursor right, space and F1.
  const ControlKeyScans defaults{75, 77, 57, 59};
  const ControlKeyScans chosen{30, 48, 46, 32};  // a, b, c, d
  EXPECT_EQ(run_with_kept_keys(folder, "130 tap 1\n", false, errors), defaults);
  EXPECT_FALSE(std::filesystem::exists(folder.file("saved")));  // nothing to keep: nothing written
  // After the 2 on the menu, the four taps fill the control keys in the order of the array.
  const std::string redefine = "130 tap 2\n160 tap a\n170 tap b\n180 tap c\n190 tap d\n";
  EXPECT_EQ(run_with_kept_keys(folder, redefine, false, errors), chosen);
  EXPECT_EQ(parse_keys(read_text_file(folder.file("saved/keys"))), chosen);
  EXPECT_EQ(run_with_kept_keys(folder, "", false, errors), chosen);
  // Asking for the defaults affects this run only: the file still holds the chosen keys
  // afterwards.
  EXPECT_EQ(run_with_kept_keys(folder, "", true, errors), defaults);
  EXPECT_EQ(parse_keys(read_text_file(folder.file("saved/keys"))), chosen);
  // A file there that is not a keys file is reported once and left as it is.
  std::ofstream(folder.file("saved/keys")) << "my notes\n";
  // The new keys work within the run although the file cannot be used, and they are not saved over
  // it.
  EXPECT_EQ(run_with_kept_keys(folder, redefine, false, errors), chosen);
  EXPECT_NE(errors.find("does not hold the four control keys"), std::string::npos) << errors;
  EXPECT_EQ(read_text_file(folder.file("saved/keys")), "my notes\n");
}

}  // namespace
}  // namespace rebote
